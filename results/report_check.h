// The checks a submitted report passes before it is stored, and what the service keeps of
// it beside the report itself: the run's fields and one row per test.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace results {

struct TestRow {
    std::string program, test, verdict;
    std::optional<int64_t> exit_status;
    double duration_s = 0;
    bool has_counts = false;
    int64_t executed = 0, passed = 0, failures = 0, todo = 0, skipped = 0;
    int64_t left_files = 0, lines = 0;
};

struct RunRow {
    std::string runner_version, platform, os_version, machine, started;
    double duration_s = 0;
    std::vector<TestRow> tests;
};

extern const char *const verdicts[5];  // passed, failed, crashed, hung, broken

// Checks the report's fields and types; on success fills run and returns nothing, else
// returns a message that starts with the path of the first field at fault.
std::optional<std::string> check_report(const nlohmann::json &report, RunRow &run);

}  // namespace results
