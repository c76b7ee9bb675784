// The schema, its migrations and the service's queries. The SQL is the same on SQLite and
// PostgreSQL; only the type of a generated key differs ({key} in the schema below).
#include "store.h"

#include "json.h"
#include "tokens.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>

namespace results {
namespace {

// Each migration brings the schema from the version before it to its own.
const std::vector<std::vector<std::string>> migrations = {
    {
        "CREATE TABLE tokens (id {key}, name TEXT NOT NULL, hash TEXT NOT NULL UNIQUE, "
        "created TEXT NOT NULL, revoked TEXT)",
        // one active token to a name; revoked ones stay listed
        "CREATE UNIQUE INDEX tokens_active_name ON tokens (name) WHERE revoked IS NULL",
        "CREATE TABLE runs (id {key}, submitted TEXT NOT NULL, submitter TEXT NOT NULL, "
        "platform TEXT NOT NULL, os_version TEXT NOT NULL, machine TEXT NOT NULL, "
        "runner_version TEXT NOT NULL, started TEXT NOT NULL, duration_s DOUBLE PRECISION NOT NULL, "
        "tests BIGINT NOT NULL, passed BIGINT NOT NULL, failed BIGINT NOT NULL, crashed BIGINT NOT NULL, "
        "hung BIGINT NOT NULL, broken BIGINT NOT NULL, checks BIGINT NOT NULL, failures BIGINT NOT NULL, "
        "todo BIGINT NOT NULL, skipped BIGINT NOT NULL, report TEXT NOT NULL)",
        "CREATE INDEX runs_by_submission ON runs (submitted, id)",
        "CREATE INDEX runs_by_machine ON runs (machine, submitted, id)",
        "CREATE TABLE results (run_id BIGINT NOT NULL REFERENCES runs (id), seq BIGINT NOT NULL, "
        "program TEXT NOT NULL, test TEXT NOT NULL, verdict TEXT NOT NULL, exit_status BIGINT, "
        "duration_s DOUBLE PRECISION NOT NULL, executed BIGINT, passed BIGINT, failures BIGINT, "
        "todo BIGINT, skipped BIGINT, left_files BIGINT NOT NULL, lines BIGINT NOT NULL, "
        "PRIMARY KEY (run_id, seq))",
        "CREATE INDEX results_by_test ON results (program, test, run_id)",
    },
};

// The columns of a run that the lists and pages show, in this order.
const char run_columns[] =
    "id, submitted, submitter, platform, os_version, machine, runner_version, started, duration_s, "
    "tests, passed, failed, crashed, hung, broken, checks, failures, todo, skipped";

// Cells are read by position, so these indexes have to follow the order of run_columns: a column
// added in the middle there shifts the ones after it here. latest_runs and stored_run both select
// that list first, which lets them share this function.
json run_json(const Row &row) {
    json run = {
        {"id", cell_int(row[0])},          {"submitted", cell_text(row[1])}, {"submitter", cell_text(row[2])},
        {"platform", cell_text(row[3])},   {"os_version", cell_text(row[4])}, {"machine", cell_text(row[5])},
        {"runner_version", cell_text(row[6])}, {"started", cell_text(row[7])}, {"duration_s", cell_double(row[8])},
        {"tests", cell_int(row[9])},       {"checks", cell_int(row[15])},     {"failures", cell_int(row[16])},
        {"todo", cell_int(row[17])},       {"skipped", cell_int(row[18])},
    };
    json by_verdict = json::object();
    // Verdict v is read from cell 10 + v: verdict 0 from cell 10, passed, and verdict 4 from cell
    // 14, broken. store_run writes by_verdict into the same columns in the same order, so
    // reordering the suite's enum would change the meaning of rows already stored.
    for (int v = 0; v < suite::verdict_count; ++v)
        by_verdict[suite::verdict_name(suite::Verdict(v))] = cell_int(row[size_t(10 + v)]);
    run["verdicts"] = by_verdict;
    return run;
}

std::string replace_key(std::string sql, const char *key) {
    // The search starts from the front again after each replacement and ends when no marker is
    // left, so the key text must not itself contain {key}. The 5 is the marker's length.
    for (size_t at; (at = sql.find("{key}")) != std::string::npos;)
        sql.replace(at, 5, key);
    return sql;
}

// migrate_once adds a row for each step it applies, so the highest version is the current one. MAX
// gives a row even from an empty table, with NULL in it, so a new database goes through cell_int
// and not through the empty case.
int current_version(Session &session) {
    Rows rows = session.run("SELECT MAX(version) FROM schema_version");
    return rows.empty() ? 0 : int(cell_int(rows[0][0]));
}

// Stores the absence of a count as NULL, which keeps a test that reported no counts apart from one
// that counted zero.
Value nullable(bool present, long long value) { return present ? Value(int64_t(value)) : Value(); }

}  // namespace

// The text has fixed width, with the largest unit first and the fraction padded to six digits, so
// comparing two of them as text compares the times. The queries that order by submitted or test
// submitted < $2 depend on that. For example, 1500000 microseconds after the epoch split into
// second 1 and fraction 500000, giving 1970-01-01T00:00:01.500000Z.
std::string utc_now() {
    auto now = std::chrono::system_clock::now();
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    std::time_t seconds = std::time_t(micros / 1000000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, int(micros % 1000000));
    return text;
}

namespace {

// The version table, the outstanding steps and their version rows share one write session with a
// single commit at the end, so a step that throws leaves before anything is committed.
void migrate_once(Database &db) {
    auto session = db.begin(Access::write);
    session->run("CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL)");
    int version = current_version(*session);
    // A schema from a newer server may lack or have changed what the queries here expect, so the
    // start is refused before any statement touches it.
    if (version > int(migrations.size()))
        throw std::runtime_error("the database has schema version " + std::to_string(version) +
                                 ", newer than this server's " + std::to_string(migrations.size()));
    // Version n means that the first n entries are applied, so the next one to run is at index n:
    // a new database starts at migrations[0] and records version 1. A schema change therefore goes
    // in as a new entry at the end, since an edit to an applied entry does not reach existing
    // databases.
    for (size_t next = size_t(version); next < migrations.size(); ++next) {
        for (const std::string &statement : migrations[next])
            session->run(replace_key(statement, db.key_column()));
        session->run("INSERT INTO schema_version (version) VALUES ($1)", {int64_t(next + 1)});
    }
    session->commit();
}

}  // namespace

void migrate(Database &db) {
    // Servers that start at once on one database race to bring its schema up: on PostgreSQL
    // the ones that lose fail on a table that the winner made, and find it made when they
    // try again. (SQLite's write lock lets one migrate at a time.)
    try {
        migrate_once(db);
    } catch (const std::exception &) {
        // The second try opens a new session and reads the version again, so it applies only what
        // is still outstanding. An error that has nothing to do with the race comes up again here
        // and goes to the caller.
        migrate_once(db);
    }
}

// Reads the table that migrate creates and does not create it itself, so migrate has to come first
// on a new database.
int schema_version(Database &db) {
    auto session = db.begin(Access::read);
    return current_version(*session);
}

// The returned text is the one chance to see the token: the table gets only its hash, from which
// token_submitter later recognises it. A name that is refused throws Refusal before anything is
// written.
std::string add_token(Database &db, const std::string &name) {
    // UTF-8 too: the name is shown with every run of its submitter, in pages and in JSON
    if (name.empty() || std::any_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }) ||
        suite::json::valid_utf8(name) != name)
        throw Refusal("a token's name is a line of printable UTF-8 text");
    auto session = db.begin(Access::write);
    // The check runs in the same write session as the insert and serves to give a readable
    // message. The unique index tokens_active_name still holds the rule if two sessions pass the
    // check together. Revoked tokens do not count, so a name can be used again.
    if (!session->run("SELECT id FROM tokens WHERE name = $1 AND revoked IS NULL", {name}).empty())
        throw Refusal("a token named " + name + " exists; revoke it first");
    std::string token = new_token();
    session->run("INSERT INTO tokens (name, hash, created) VALUES ($1, $2, $3)", {name, token_hash(token), utc_now()});
    session->commit();
    return token;
}

// The hash is left out of the list. A token that is still active has null for revoked.
json list_tokens(Database &db) {
    auto session = db.begin(Access::read);
    json tokens = json::array();
    for (const Row &row : session->run("SELECT name, created, revoked FROM tokens ORDER BY created, id"))
        tokens.push_back({{"name", cell_text(row[0])}, {"created", cell_text(row[1])},
                          {"revoked", row[2] ? json(*row[2]) : json(nullptr)}});
    return tokens;
}

// The row is kept and stamped, not deleted, so it stays in list_tokens and frees the name for
// add_token. The IS NULL condition preserves the time of an earlier revocation. The result is
// false when no active token has this name.
bool revoke_token(Database &db, const std::string &name) {
    auto session = db.begin(Access::write);
    Rows rows = session->run("UPDATE tokens SET revoked = $1 WHERE name = $2 AND revoked IS NULL RETURNING id",
                             {utc_now(), name});
    session->commit();
    return !rows.empty();
}

// Looks up the hash of what the client sent, since the table has no plain token to compare with.
// The hash column is unique, so there is one row at most. The server asks on each submission, so a
// revocation counts from the next one on.
std::optional<std::string> token_submitter(Database &db, const std::string &token) {
    auto session = db.begin(Access::read);
    Rows rows = session->run("SELECT name FROM tokens WHERE hash = $1 AND revoked IS NULL", {token_hash(token)});
    if (rows.empty())
        return std::nullopt;
    return cell_text(rows[0][0]);
}

// The caller passes the same report twice: parsed in run, for the columns that lists and queries
// use, and as text in report, which is stored as it came for the pages to read back. The run and
// its results are committed together, so a reader does not find a run with part of its tests.
int64_t store_run(Database &db, const suite::Report &run, const std::string &report, const std::string &submitter) {
    const suite::Totals totals = suite::report_totals(run);
    int64_t by_verdict[suite::verdict_count];
    for (int v = 0; v < suite::verdict_count; ++v)
        by_verdict[v] = totals.by_verdict[v];
    auto session = db.begin(Access::write);
    // The service's clock, not the machine's, orders the runs. (On SQLite the time is taken
    // under the write lock, so that it also follows the order of the commits.)
    Rows inserted = session->run(
        "INSERT INTO runs (submitted, submitter, platform, os_version, machine, runner_version, started, "
        "duration_s, tests, passed, failed, crashed, hung, broken, checks, failures, todo, skipped, report) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19) RETURNING id",
        {utc_now(), submitter, run.platform, run.os_version, run.machine, run.runner_version, run.started,
         run.duration_s, int64_t(run.tests.size()), by_verdict[0], by_verdict[1], by_verdict[2], by_verdict[3],
         by_verdict[4], int64_t(totals.checks), int64_t(totals.failures), int64_t(totals.todo),
         int64_t(totals.skipped), report});
    int64_t id = cell_int(inserted.at(0).at(0));
    // Many rows to a statement: one round trip per batch on PostgreSQL.
    constexpr size_t batch = 50, columns = 14;
    // With 120 tests the batches are 0 to 49, 50 to 99 and 100 to 119. A full one binds 50 times
    // 14, or 700, parameters; databases limit that number per statement, so weigh it before
    // raising the batch or adding columns. A report without tests skips the loop and leaves just
    // the row in runs.
    for (size_t first = 0; first < run.tests.size(); first += batch) {
        std::string sql = "INSERT INTO results (run_id, seq, program, test, verdict, exit_status, duration_s, "
                          "executed, passed, failures, todo, skipped, left_files, lines) VALUES ";
        std::vector<Value> params;
        size_t last = std::min(run.tests.size(), first + batch);
        for (size_t i = first; i < last; ++i) {
            const suite::TestResult &t = run.tests[i];
            const bool counted = t.counts.has_value();
            // The zeros used when a test has no counts are not stored: nullable turns them into
            // NULL below.
            const suite::Counts counts = t.counts.value_or(suite::Counts());
            sql += i == first ? "(" : ", (";
            // params still has only the earlier rows here, so its size is the offset for this
            // row's numbers: the first row takes $1 to $14, the second $15 to $28. The values must
            // be added after this loop, and columns must equal both the column list and the number
            // of values.
            for (size_t c = 0; c < columns; ++c)
                sql += (c ? ", $" : "$") + std::to_string(params.size() + c + 1);
            sql += ")";
            // The index in the whole report becomes seq, not the index in the batch. With the
            // run's id it forms the primary key, so a report may name the same test twice.
            params.insert(params.end(),
                          {id, int64_t(i), t.program, t.test, std::string(suite::verdict_name(t.verdict)),
                           int64_t(t.exit_status), t.duration_s, nullable(counted, counts.executed),
                           nullable(counted, counts.passed), nullable(counted, counts.failures),
                           nullable(counted, counts.todo), nullable(counted, counts.skipped),
                           int64_t(t.left_files.size()), int64_t(t.lines.size())});
        }
        session->run(sql, params);
    }
    session->commit();
    return id;
}

// Newest first, with the id deciding between runs submitted in the same microsecond. The report
// text is not selected, which keeps a long list cheap.
json latest_runs(Database &db, int64_t limit) {
    auto session = db.begin(Access::read);
    json runs = json::array();
    for (const Row &row : session->run(std::string("SELECT ") + run_columns +
                                           " FROM runs ORDER BY submitted DESC, id DESC LIMIT $1",
                                       {limit}))
        runs.push_back(run_json(row));
    return runs;
}

std::optional<StoredRun> stored_run(Database &db, int64_t id) {
    auto session = db.begin(Access::read);
    // The report comes after run_columns, so run_json's positions still hold and the text is the
    // last cell.
    Rows rows = session->run(std::string("SELECT ") + run_columns + ", report FROM runs WHERE id = $1", {id});
    if (rows.empty())
        return std::nullopt;
    json run = run_json(rows[0]);
    // The run of the same machine before this one: what a reader sets it against first.
    Rows previous = session->run("SELECT id FROM runs WHERE machine = $1 AND (submitted < $2 OR "
                                 "(submitted = $2 AND id < $3)) ORDER BY submitted DESC, id DESC LIMIT 1",
                                 {run["machine"].get<std::string>(), run["submitted"].get<std::string>(), id});
    // Null for a machine's first run. For equal times the id decides, as in the lists: of runs 7
    // and 9 with one submission time, 7 is the previous run of 9.
    run["previous_run"] = previous.empty() ? json() : json(cell_int(previous[0][0]));
    return StoredRun{run, cell_text(rows[0].back())};
}

// Two queries build the table: the first picks one run per machine as the columns, the second
// fetches the verdicts of those runs. Each test's verdicts array is as long as machines and in the
// same order, with null where that run has no such test. An empty program or platform means no
// filter.
json matrix(Database &db, const std::string &program, const std::string &platform) {
    auto session = db.begin(Access::read);
    // The latest run of each machine (of the platform asked for, when one is).
    std::string latest = "SELECT id, machine, platform, os_version, submitted FROM runs r WHERE ";
    std::vector<Value> params;
    if (!platform.empty()) {
        params.push_back(platform);
        latest += "r.platform = $1 AND ";
    }
    latest += "id = (SELECT l.id FROM runs l WHERE l.machine = r.machine";
    // The platform has to be tested inside the subquery as well. If a machine has run 4 on the
    // platform asked for and a later run 9 on another, this picks run 4; without it the subquery
    // would give 9, the outer condition would reject it and the machine would vanish. Both places
    // use $1, so one parameter is enough.
    if (!platform.empty())
        latest += " AND l.platform = $1";
    latest += " ORDER BY l.submitted DESC, l.id DESC LIMIT 1) ORDER BY platform, machine, id";
    json columns = json::array();
    std::map<int64_t, size_t> column_of;
    for (const Row &row : session->run(latest, params)) {
        // Taken before the push, so the size is the index that the new column is about to get.
        column_of[cell_int(row[0])] = columns.size();
        columns.push_back({{"run", cell_int(row[0])}, {"machine", cell_text(row[1])},
                           {"platform", cell_text(row[2])}, {"os_version", cell_text(row[3])},
                           {"submitted", cell_text(row[4])}});
    }
    json rows = json::array();
    // Without runs the list below would be IN (), which PostgreSQL does not accept. The answer
    // keeps the same members, so callers need no special case.
    if (columns.empty())
        return {{"program", program}, {"platform", platform}, {"machines", columns}, {"tests", rows}};
    // The results of those runs, by their ids.
    std::vector<Value> cell_params;
    std::string cells = "SELECT run_id, program, test, verdict FROM results WHERE run_id IN (";
    for (const json &column : columns) {
        // Ids are bound as they are numbered: two machines give IN ($1, $2), and a program filter
        // then becomes $3.
        cell_params.push_back(column["run"].get<int64_t>());
        cells += (cell_params.size() > 1 ? ", $" : "$") + std::to_string(cell_params.size());
    }
    cells += ")";
    if (!program.empty()) {
        cell_params.push_back(program);
        cells += " AND program = $" + std::to_string(cell_params.size());
    }
    // The loop below compares a result only with the last row it made, so all results of one test
    // have to arrive next to each other.
    cells += " ORDER BY program, test";
    for (const Row &row : session->run(cells, cell_params)) {
        std::string name = cell_text(row[1]), test = cell_text(row[2]);
        // A new row starts with a null for each machine, and the verdicts found are then filled in
        // by column.
        if (rows.empty() || rows.back()["program"] != name || rows.back()["test"] != test)
            rows.push_back({{"program", name}, {"test", test}, {"verdicts", json(std::vector<json>(columns.size()))}});
        rows.back()["verdicts"][column_of.at(cell_int(row[0]))] = cell_text(row[3]);
    }
    return {{"program", program}, {"platform", platform}, {"machines", columns}, {"tests", rows}};
}

// Platforms come from runs and not from results, so the platform of a run without tests can be
// chosen too.
json filter_choices(Database &db) {
    auto session = db.begin(Access::read);
    json choices = {{"programs", json::array()}, {"platforms", json::array()}};
    for (const Row &row : session->run("SELECT DISTINCT program FROM results ORDER BY program"))
        choices["programs"].push_back(cell_text(row[0]));
    for (const Row &row : session->run("SELECT DISTINCT platform FROM runs ORDER BY platform"))
        choices["platforms"].push_back(cell_text(row[0]));
    return choices;
}

// Rows come oldest first, and the pass below needs that order to find when each machine's verdict
// last changed. A test nobody has reported gives empty lists, not an error.
json test_history(Database &db, const std::string &program, const std::string &test) {
    auto session = db.begin(Access::read);
    Rows rows = session->run(
        "SELECT r.id, r.submitted, r.machine, r.platform, r.os_version, r.runner_version, res.verdict, "
        "res.executed, res.failures, res.todo, res.skipped, res.duration_s FROM results res "
        "JOIN runs r ON r.id = res.run_id WHERE res.program = $1 AND res.test = $2 ORDER BY r.submitted, r.id",
        {program, test});
    json history = json::array();
    // Per machine: its latest verdict and the run that first gave it after another.
    std::map<std::string, json> machines;
    for (const Row &row : rows) {
        json entry = {{"run", cell_int(row[0])},       {"submitted", cell_text(row[1])},
                      {"machine", cell_text(row[2])},  {"platform", cell_text(row[3])},
                      {"os_version", cell_text(row[4])}, {"runner_version", cell_text(row[5])},
                      {"verdict", cell_text(row[6])},  {"executed", row[7] ? json(cell_int(row[7])) : json()},
                      {"failures", row[8] ? json(cell_int(row[8])) : json()},
                      {"todo", row[9] ? json(cell_int(row[9])) : json()},
                      {"skipped", row[10] ? json(cell_int(row[10])) : json()}, {"duration_s", cell_double(row[11])}};
        // The map makes a null entry for a machine seen for the first time, which the next
        // condition takes as having no earlier verdict.
        json &state = machines[entry["machine"].get<std::string>()];
        // Verdicts A, A, B in runs 3, 5, 8 of one machine: run 3 sets since_run 3 with changed
        // false, run 5 leaves that alone, and run 8 sets since_run 8 with changed true. The new
        // object is built before it is assigned, so changed still looks at the old state.
        if (state.is_null() || state["verdict"] != entry["verdict"])
            state = {{"machine", entry["machine"]}, {"platform", entry["platform"]}, {"verdict", entry["verdict"]},
                     {"since_run", entry["run"]}, {"since", entry["submitted"]}, {"changed", !state.is_null()}};
        // Set for each run, and after the block above, because that assignment replaces the whole
        // object.
        state["latest_run"] = entry["run"];
        history.push_back(std::move(entry));
    }
    json last_changes = json::array();
    // The map's order puts the machines by name, whatever the order of their runs.
    for (auto &machine : machines)
        last_changes.push_back(std::move(machine.second));
    return {{"program", program}, {"test", test}, {"history", history}, {"machines", last_changes}};
}

}  // namespace results
