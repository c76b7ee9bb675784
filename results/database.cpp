// The choice of database and the reading of result cells.
#include "database.h"

#include <cstdlib>

namespace results {

int64_t cell_int(const Cell &cell) { return cell ? std::strtoll(cell->c_str(), nullptr, 10) : 0; }

double cell_double(const Cell &cell) { return cell ? std::strtod(cell->c_str(), nullptr) : 0.0; }

std::string cell_text(const Cell &cell) { return cell ? *cell : std::string(); }

std::unique_ptr<Database> open_database(const std::string &location) {
    if (location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0)
        return open_postgres(location);
    return open_sqlite(location);
}

}  // namespace results
