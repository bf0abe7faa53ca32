// libFuzzer harness: any bytes as a task file, read for an early and a later model.
// An accepted task must keep every rule the reader's tests hold it to.
#include "task_check.h"
#include "task_file.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const auto scratch = std::make_unique<task>();
    for (int32_t model : {6, 7}) {
        std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
        if (read_task(in, model, *scratch).status != task_status::accepted)
            continue;
        const std::string fault = task_fault(*scratch, model);
        if (!fault.empty()) {
            std::fprintf(stderr, "model %d: %s\n", static_cast<int>(model), fault.c_str());
            __builtin_trap();
        }
    }
    return 0;
}
