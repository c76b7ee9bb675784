// What the service stores and reads: the schema and its migrations, the tokens, the runs.
// Every read returns the JSON that the API serves and the pages render.
#pragma once

#include "database.h"
#include "report.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>

namespace results {

using nlohmann::json;

// A request the store refuses (a name already in use, ...), as opposed to a failure.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Brings the schema to this server's version; refuses a database made by a newer one.
void migrate(Database &db);
int schema_version(Database &db);

std::string add_token(Database &db, const std::string &name);  // the token, shown once
json list_tokens(Database &db);
bool revoke_token(Database &db, const std::string &name);
// The name of the token's submitter, when the token is known and not revoked.
std::optional<std::string> token_submitter(Database &db, const std::string &token);

// Stores a checked run in one transaction; returns its id.
int64_t store_run(Database &db, const suite::Report &run, const std::string &report, const std::string &submitter);

json latest_runs(Database &db, int64_t limit);
// A run's row and its report as submitted.
struct StoredRun {
    json run;
    std::string report;
};
std::optional<StoredRun> stored_run(Database &db, int64_t id);
json matrix(Database &db, const std::string &program, const std::string &platform);
json test_history(Database &db, const std::string &program, const std::string &test);
// The programs of all results and the platforms of all runs, for the matrix's filters.
json filter_choices(Database &db);

std::string utc_now();  // 2026-12-30T04:35:50.123456Z

}  // namespace results
