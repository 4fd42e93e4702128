if(VELMORA_SANITIZE)
  add_compile_options(-fsanitize=${VELMORA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${VELMORA_SANITIZE})
  if(VELMORA_SANITIZE MATCHES "undefined")
    # The undefined-behaviour checks open descriptors of their own to look at an object; a test
    # that takes every descriptor knows it from this.
    add_compile_definitions(VELMORA_SANITIZE_UNDEFINED)
  endif()
  if(VELMORA_SANITIZE MATCHES "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # ThreadSanitizer does not model std::atomic_thread_fence; GCC warns about every use.
    add_compile_options(-Wno-tsan)
  endif()
endif()

if(VELMORA_FUZZ)
  # Instrument everything for coverage and memory errors; the targets add libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
