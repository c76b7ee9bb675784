// The service's pages: HTML made on the server from the same JSON that the API serves.
// Every text that comes from a report goes through escape().
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace results {

using nlohmann::json;

std::string escape(const std::string &text);
extern const char stylesheet[];

std::string index_page(const json &runs);
std::string run_page(const json &run_with_report);
std::string matrix_page(const json &matrix, const json &choices);
std::string test_page(const json &history);
// A page around a comparison that the runner's renderer made.
std::string compare_page(const json &run_a, const json &run_b, const std::string &comparison_html);
std::string message_page(const std::string &title, const std::string &message);

}  // namespace results
