// libFuzzer harness: any bytes as a task file, read for an early and a later model.
// An accepted task must hold only what the grammar allows.
#include "task_file.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const auto scratch = std::make_unique<task>();
    for (int32_t model : {6, 7}) {
        std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
        if (read_task(in, model, *scratch).status != task_status::accepted)
            continue;
        const task &t = *scratch;
        if (t.step_count < 0 || t.step_count > TASK_CAPACITY || !std::isfinite(t.total_time))
            __builtin_trap();
        for (int i = 0; i < t.step_count; ++i)
            if (t.steps[i].reg < FIRST_TASK_REGISTER || t.steps[i].reg > LAST_TASK_REGISTER ||
                !std::isfinite(t.steps[i].volt) || t.steps[i].mode < 0 || t.steps[i].mode > 5)
                __builtin_trap();
    }
    return 0;
}
