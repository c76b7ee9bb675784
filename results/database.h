// The service's view of its database: sessions that run SQL with bound parameters, each
// session one transaction. SQLite and PostgreSQL stand behind it and take the same SQL: the
// parameters are written $1, $2, ... and every value comes back as text (or null).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace results {

using Value = std::variant<std::monostate, int64_t, double, std::string>;
using Cell = std::optional<std::string>;
using Row = std::vector<Cell>;
using Rows = std::vector<Row>;

int64_t cell_int(const Cell &cell);       // 0 for null
double cell_double(const Cell &cell);     // 0 for null
std::string cell_text(const Cell &cell);  // "" for null

class Session {
public:
    virtual ~Session() = default;
    // One statement; its parameters bind to $1, $2, ... in order.
    virtual Rows run(const std::string &sql, const std::vector<Value> &params = {}) = 0;
    // Ends the transaction with its changes kept; a session dropped before rolls them back.
    virtual void commit() = 0;
};

enum class Access { read, write };

class Database {
public:
    virtual ~Database() = default;
    virtual std::unique_ptr<Session> begin(Access access) = 0;
    // The column type of a generated key, the only word of the schema that differs.
    virtual const char *key_column() const = 0;
    virtual const char *engine() const = 0;
};

// Idle connections of one database, handed to one session at a time.
template <typename Connection>
class Pool {
public:
    explicit Pool(std::function<std::unique_ptr<Connection>()> connect) : connect_(std::move(connect)) {}

    std::unique_ptr<Connection> take() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!idle_.empty()) {
                auto connection = std::move(idle_.back());
                idle_.pop_back();
                return connection;
            }
        }
        return connect_();
    }

    void give(std::unique_ptr<Connection> connection) {
        std::lock_guard<std::mutex> lock(mutex_);
        idle_.push_back(std::move(connection));
    }

private:
    std::function<std::unique_ptr<Connection>()> connect_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
};

// "postgresql://..." or "postgres://..." opens PostgreSQL, anything else is a SQLite file.
std::unique_ptr<Database> open_database(const std::string &location);

std::unique_ptr<Database> open_sqlite(const std::string &path);
std::unique_ptr<Database> open_postgres(const std::string &uri);

}  // namespace results
