#include "Launch/LaunchError.hpp"

namespace qg {

std::string LaunchError::text(const FailedWithOutput& failure) {
    return "exited with status " + std::to_string(failure.status) + ": " + failure.output;
}

}  // namespace qg
