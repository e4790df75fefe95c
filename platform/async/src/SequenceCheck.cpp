#include "tavit/async/SequenceCheck.h"

#include <cstdio>
#include <cstdlib>

namespace tavit::platform::async {

void check_on(const Executor& executor, const std::source_location& where) {
    if (executor.running_in_this_thread()) {
        return;
    }
    std::fprintf(stderr, "Sequence check failed: expected to run on '%s' at %s:%u in %s\n",
                 executor.name().c_str(), where.file_name(), static_cast<unsigned>(where.line()),
                 where.function_name());
    std::fflush(stderr);
    std::abort();
}

}  // namespace tavit::platform::async
