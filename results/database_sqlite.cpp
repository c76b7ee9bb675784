// SQLite behind the database seam: one file in WAL mode, so that pages are read while a run
// is written; a pool of connections, one per session at a time.
#include "database.h"

#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace results {
namespace {

// How long a writer waits for another writer's transaction to end.
constexpr int busy_timeout_ms = 60000;

struct Connection {
    sqlite3 *handle = nullptr;
    ~Connection() { sqlite3_close_v2(handle); }
};

[[noreturn]] void fail(sqlite3 *handle, const std::string &what) {
    throw std::runtime_error("SQLite: " + what + ": " + sqlite3_errmsg(handle));
}

void execute(sqlite3 *handle, const char *sql) {
    char *error = nullptr;
    if (sqlite3_exec(handle, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error(std::string("SQLite: ") + sql + ": " + message);
    }
}

class SqliteDatabase;

class SqliteSession : public Session {
public:
    SqliteSession(SqliteDatabase &owner, std::unique_ptr<Connection> connection, Access access);
    ~SqliteSession() override;
    Rows run(const std::string &sql, const std::vector<Value> &params) override;
    void commit() override;

private:
    SqliteDatabase &owner_;
    std::unique_ptr<Connection> connection_;
    bool open_ = false;
};

class SqliteDatabase : public Database {
public:
    explicit SqliteDatabase(std::string path) : path_(std::move(path)), pool_([this] { return connect(); }) {
        // The first connection sets the file's journal mode, which stays with the file. The
        // change needs the file alone, and SQLite does not wait for that: while another server
        // that opens it at the same moment holds it, the change is tried again, as long as a
        // writer would wait.
        auto first = pool_.take();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busy_timeout_ms);
        for (;;) {
            try {
                execute(first->handle, "PRAGMA journal_mode=WAL");
                break;
            } catch (const std::runtime_error &) {
                if (sqlite3_errcode(first->handle) != SQLITE_BUSY || std::chrono::steady_clock::now() > deadline)
                    throw;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        release(std::move(first));
    }

    std::unique_ptr<Session> begin(Access access) override {
        return std::make_unique<SqliteSession>(*this, pool_.take(), access);
    }
    const char *key_column() const override { return "INTEGER PRIMARY KEY AUTOINCREMENT"; }
    const char *engine() const override { return "SQLite"; }

    void release(std::unique_ptr<Connection> connection) { pool_.give(std::move(connection)); }

private:
    std::unique_ptr<Connection> connect() {
        auto connection = std::make_unique<Connection>();
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path_.c_str(), &connection->handle, flags, nullptr) != SQLITE_OK)
            fail(connection->handle, "cannot open " + path_);
        sqlite3_busy_timeout(connection->handle, busy_timeout_ms);
        // WAL with NORMAL syncing keeps every committed transaction through a crash of the
        // process; only a power loss may take back the last ones.
        execute(connection->handle, "PRAGMA synchronous=NORMAL");
        execute(connection->handle, "PRAGMA foreign_keys=ON");
        return connection;
    }

    std::string path_;
    Pool<Connection> pool_;
};

SqliteSession::SqliteSession(SqliteDatabase &owner, std::unique_ptr<Connection> connection, Access access)
    : owner_(owner), connection_(std::move(connection)) {
    // A writer takes the write lock at once, so that two writers never deadlock on an upgrade.
    execute(connection_->handle, access == Access::write ? "BEGIN IMMEDIATE" : "BEGIN");
    open_ = true;
}

SqliteSession::~SqliteSession() {
    if (open_) {
        sqlite3_exec(connection_->handle, "ROLLBACK", nullptr, nullptr, nullptr);
        // A connection left inside a transaction is not handed out again.
        if (!sqlite3_get_autocommit(connection_->handle))
            return;
    }
    owner_.release(std::move(connection_));
}

// SQLite spells the numbered parameter $N as ?N: the $ form is a name to it, looked up in a
// list, which makes a statement of many parameters slow to prepare. The service's SQL holds
// no $ but in parameters.
std::string numbered_parameters(const std::string &sql) {
    std::string out = sql;
    for (size_t at = 0; (at = out.find('$', at)) != std::string::npos; ++at)
        if (at + 1 < out.size() && std::isdigit(static_cast<unsigned char>(out[at + 1])))
            out[at] = '?';
    return out;
}

Rows SqliteSession::run(const std::string &sql, const std::vector<Value> &params) {
    sqlite3 *handle = connection_->handle;
    sqlite3_stmt *statement = nullptr;
    const std::string text = numbered_parameters(sql);
    if (sqlite3_prepare_v2(handle, text.c_str(), int(text.size()), &statement, nullptr) != SQLITE_OK)
        fail(handle, sql);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> guard(statement, sqlite3_finalize);
    // ?N is the Nth parameter of the statement and takes the Nth value.
    int count = sqlite3_bind_parameter_count(statement);
    if (size_t(count) != params.size())
        throw std::logic_error(std::to_string(params.size()) + " values for " + std::to_string(count) +
                               " parameters of: " + sql);
    for (int index = 1; index <= count; ++index) {
        const Value &value = params[size_t(index - 1)];
        int status = SQLITE_OK;
        if (std::holds_alternative<int64_t>(value))
            status = sqlite3_bind_int64(statement, index, std::get<int64_t>(value));
        else if (std::holds_alternative<double>(value))
            status = sqlite3_bind_double(statement, index, std::get<double>(value));
        else if (std::holds_alternative<std::string>(value)) {
            const std::string &text = std::get<std::string>(value);
            status = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else
            status = sqlite3_bind_null(statement, index);
        if (status != SQLITE_OK)
            fail(handle, "binding parameter " + std::to_string(index));
    }
    Rows rows;
    for (;;) {
        int status = sqlite3_step(statement);
        if (status == SQLITE_DONE)
            break;
        if (status != SQLITE_ROW)
            fail(handle, sql);
        Row row;
        int columns = sqlite3_column_count(statement);
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(statement, c) == SQLITE_NULL) {
                row.emplace_back();
                continue;
            }
            auto text = reinterpret_cast<const char *>(sqlite3_column_text(statement, c));
            row.emplace_back(std::string(text, size_t(sqlite3_column_bytes(statement, c))));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void SqliteSession::commit() {
    execute(connection_->handle, "COMMIT");
    open_ = false;
}

}  // namespace

std::unique_ptr<Database> open_sqlite(const std::string &path) { return std::make_unique<SqliteDatabase>(path); }

}  // namespace results
