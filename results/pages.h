// The service's pages: HTML made on the server from the same JSON that the API serves.
// Every text that comes from a report goes through the suite's html_escape().
#pragma once

#include "compare.h"
#include "report.h"

#include <nlohmann/json.hpp>

#include <string>

namespace results {

using nlohmann::json;

std::string stylesheet();

std::string index_page(const json &runs);
std::string run_page(const json &run, const suite::Report &report);
std::string matrix_page(const json &matrix, const json &choices);
std::string test_page(const json &history);
// The suite's comparison of two runs, as the runner renders it.
std::string compare_page(const json &run_a, const json &run_b, const suite::Comparison &comparison);
std::string message_page(const std::string &title, const std::string &message);

}  // namespace results
