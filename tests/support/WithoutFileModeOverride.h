#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velmora::test {

// While alive, this thread and the threads it starts cannot write where the file modes forbid it,
// even as root: the capabilities that override file modes are out of the effective set.
class WithoutFileModeOverride {
public:
    WithoutFileModeOverride() {
        syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            reduced[0].effective &= ~(1U << capability);
        }
        syscall(SYS_capset, &header_, reduced);
    }
    ~WithoutFileModeOverride() { syscall(SYS_capset, &header_, saved_); }

    WithoutFileModeOverride(const WithoutFileModeOverride&) = delete;
    WithoutFileModeOverride& operator=(const WithoutFileModeOverride&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
};

}  // namespace velmora::test
