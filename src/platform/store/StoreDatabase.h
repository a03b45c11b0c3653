#pragma once
// The app's local storage: named stores kept in one SQLite database, <data-dir>/stores.sqlite,
// table entries(store, key, value) with each value as JSON text. The journal is WAL with
// synchronous=FULL, so a flushed value survives the process being killed.
//
// A database file that is not a database, fails its integrity check or has a foreign schema is set
// aside as stores.sqlite.corrupt-<time> (with its journal files) and a fresh one is started, which
// gives the app its first-run behaviour. When the directory cannot be written at all, the stores
// live in memory for this run and the file is left alone.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/store/LocalStore.h"

struct sqlite3;
struct sqlite3_stmt;

namespace veluna {

class StoreDatabase {
public:
    static constexpr const char* FILE_NAME = "stores.sqlite";

    // Opens (creating when needed) <dataDir>/stores.sqlite.
    explicit StoreDatabase(const std::string& dataDir);
    StoreDatabase(const StoreDatabase&) = delete;
    StoreDatabase& operator=(const StoreDatabase&) = delete;
    // Flushes every store.
    ~StoreDatabase();

    // Opening the same name again gives the same store.
    LocalStore& store(const std::string& name);

    const std::string& path() const { return _path; }
    // False when the stores live in memory because the file could not be used.
    bool persistent() const { return _persistent; }
    // Where a corrupt database was moved on opening, or empty.
    const std::string& setAsidePath() const { return _setAsidePath; }

    // $XDG_DATA_HOME/veluna, else ~/.local/share/veluna, else ./veluna-data.
    static std::string defaultDataDir();
    // The process-wide storage, opened on first use in the directory given here (the command
    // line's --data-dir) or the default one. Setting another directory later reopens it.
    static void setDataDir(const std::string& dir);
    static StoreDatabase& instance();

private:
    friend class LocalStore;
    enum class OpenResult { Ok, Corrupt, Unusable };
    OpenResult tryOpen(const std::string& file);
    void closeDb();
    bool setAside();
    std::map<std::string, Value> load(const std::string& store);
    bool write(const std::string& store, const std::map<std::string, Value>& changes);

    std::string _path;
    std::string _setAsidePath;
    bool _persistent = false;
    sqlite3* _db = nullptr;
    sqlite3_stmt* _select = nullptr;
    sqlite3_stmt* _upsert = nullptr;
    sqlite3_stmt* _delete = nullptr;
    std::map<std::string, std::unique_ptr<LocalStore>> _stores;
};

} // namespace veluna
