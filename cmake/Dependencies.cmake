find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
pkg_check_modules(PIPEWIRE REQUIRED IMPORTED_TARGET libpipewire-0.3)
# libyuv ships no pkg-config file: its SIMD packed-pixel conversions for camera frames.
find_path(LIBYUV_INCLUDE_DIR libyuv.h REQUIRED)
find_library(LIBYUV_LIBRARY yuv REQUIRED)
add_library(velmora_libyuv INTERFACE)
target_include_directories(velmora_libyuv SYSTEM INTERFACE "${LIBYUV_INCLUDE_DIR}")
target_link_libraries(velmora_libyuv INTERFACE "${LIBYUV_LIBRARY}")

# Debian's split OpenCV packages ship no CMake config: find the headers and the four libraries.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4)
foreach(_cv core imgproc video dnn)
  find_library(OPENCV_${_cv}_LIBRARY opencv_${_cv})
endforeach()
if(OPENCV_INCLUDE_DIR AND OPENCV_core_LIBRARY AND OPENCV_imgproc_LIBRARY
   AND OPENCV_video_LIBRARY AND OPENCV_dnn_LIBRARY)
  add_library(velmora_opencv INTERFACE)
  target_include_directories(velmora_opencv SYSTEM INTERFACE "${OPENCV_INCLUDE_DIR}")
  target_link_libraries(velmora_opencv INTERFACE ${OPENCV_dnn_LIBRARY} ${OPENCV_video_LIBRARY}
                        ${OPENCV_imgproc_LIBRARY} ${OPENCV_core_LIBRARY})
endif()

if(VELMORA_BUILD_TESTS OR VELMORA_BUILD_BENCH)
  find_package(GTest REQUIRED)
endif()
if(VELMORA_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

if(VELMORA_WITH_QT)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Network DBus Test Gui Widgets Qml Quick Svg
               QuickControls2)
  find_package(Fontconfig REQUIRED)
  # The tray program's outside clicks on X11.
  pkg_check_modules(XCB_XINPUT REQUIRED IMPORTED_TARGET xcb xcb-xinput)
  # Global hot keys on X11.
  pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-keysyms)
endif()
