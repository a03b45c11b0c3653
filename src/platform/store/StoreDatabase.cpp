#include "platform/store/StoreDatabase.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <sqlite3.h>

namespace veluna {

namespace fs = std::filesystem;

namespace {

constexpr const char* SCHEMA =
    "CREATE TABLE IF NOT EXISTS entries(store TEXT NOT NULL, key TEXT NOT NULL, "
    "value TEXT NOT NULL, PRIMARY KEY(store, key))";

// Extended result codes carry the primary code in their low byte, so 267 (SQLITE_CORRUPT_VTAB)
// masks to 11, SQLITE_CORRUPT. Other failures, such as a locked or unwritable file, must not count
// as corruption, or a good file would be moved away.
bool isCorruptCode(int rc) {
    int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_FORMAT;
}

// The slot is built on first use and destroyed at normal process exit, which runs the
// StoreDatabase destructor and so flushes the shared stores.
std::unique_ptr<StoreDatabase>& sharedSlot() {
    static std::unique_ptr<StoreDatabase> slot;
    return slot;
}

std::string& sharedDir() {
    static std::string dir;
    return dir;
}

std::string timeStamp() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

} // namespace

StoreDatabase::StoreDatabase(const std::string& dataDir) {
    std::error_code ec;
    fs::create_directories(dataDir, ec);
    _path = (fs::path(dataDir) / FILE_NAME).string();
    OpenResult r = tryOpen(_path);
    if (r == OpenResult::Corrupt) {
        // The handle is released before the file is renamed, and before tryOpen overwrites _db. If
        // the file cannot be moved, it is not opened again and the in-memory fallback applies.
        closeDb();
        r = setAside() ? tryOpen(_path) : OpenResult::Unusable;
    }
    _persistent = r == OpenResult::Ok;
    if (!_persistent) {
        // The file is left as it is; this run keeps its stores in memory.
        closeDb();
        tryOpen(":memory:");
    }
}

StoreDatabase::~StoreDatabase() {
    // Flushing has to come before closeDb, because each flush writes through the open connection.
    for (auto& [name, store] : _stores) store->flush();
    closeDb();
}

// Fills _db and the three statements. On failure they may be partly set, so the caller runs
// closeDb before trying again.
StoreDatabase::OpenResult StoreDatabase::tryOpen(const std::string& file) {
    int rc =
        sqlite3_open_v2(file.c_str(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) return isCorruptCode(rc) ? OpenResult::Corrupt : OpenResult::Unusable;
    sqlite3_busy_timeout(_db, 2000);
    auto exec = [this](const char* sql) {
        return sqlite3_exec(_db, sql, nullptr, nullptr, nullptr);
    };
    // Opening alone usually does not read the file, so one that is no database tends to show up at
    // these first statements.
    for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"}) {
        rc = exec(sql);
        if (rc != SQLITE_OK) return isCorruptCode(rc) ? OpenResult::Corrupt : OpenResult::Unusable;
    }
    sqlite3_stmt* check = nullptr;
    rc = sqlite3_prepare_v2(_db, "PRAGMA quick_check", -1, &check, nullptr);
    if (rc != SQLITE_OK) return isCorruptCode(rc) ? OpenResult::Corrupt : OpenResult::Unusable;
    rc = sqlite3_step(check);
    bool ok = rc == SQLITE_ROW &&
              std::string(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) == "ok";
    sqlite3_finalize(check);
    // A sound file gives a single row "ok". A row with other text describes damage, so it counts
    // as corrupt even though the step itself succeeded.
    if (!ok)
        return isCorruptCode(rc) || rc == SQLITE_ROW ? OpenResult::Corrupt : OpenResult::Unusable;
    rc = exec(SCHEMA);
    if (rc != SQLITE_OK) return isCorruptCode(rc) ? OpenResult::Corrupt : OpenResult::Unusable;
    // A table of the right name but another shape fails here: the file is not ours to use.
    if (sqlite3_prepare_v2(_db, "SELECT key, value FROM entries WHERE store = ?1", -1, &_select,
                           nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(_db,
                           "INSERT INTO entries(store, key, value) VALUES(?1, ?2, ?3) "
                           "ON CONFLICT(store, key) DO UPDATE SET value = excluded.value",
                           -1, &_upsert, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(_db, "DELETE FROM entries WHERE store = ?1 AND key = ?2", -1, &_delete,
                           nullptr) != SQLITE_OK)
        return OpenResult::Corrupt;
    return OpenResult::Ok;
}

void StoreDatabase::closeDb() {
    // Finalising a null statement does nothing, so this also works after a tryOpen that stopped
    // halfway.
    for (sqlite3_stmt** s : {&_select, &_upsert, &_delete}) {
        sqlite3_finalize(*s);
        *s = nullptr;
    }
    if (_db) sqlite3_close_v2(_db);
    _db = nullptr;
}

bool StoreDatabase::setAside() {
    std::string base = _path + ".corrupt-" + timeStamp();
    std::string target = base;
    std::error_code ec;
    // The time stamp has a resolution of one second, so a name may be taken; "-1", "-2" and so on
    // up to "-999" are then tried.
    for (int n = 1; fs::exists(target, ec) && n < 1000; ++n)
        target = base + "-" + std::to_string(n);
    // The main file goes first: if it cannot be moved, its journals are still in place beside it.
    fs::rename(_path, target, ec);
    if (ec) return false;
    // A journal left beside a fresh database would be replayed into it: move it with its file.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        std::error_code e2;
        if (fs::exists(_path + suffix, e2)) fs::rename(_path + suffix, target + suffix, e2);
        // A journal that could not be moved is deleted, for the same reason.
        if (e2) fs::remove(_path + suffix, e2);
    }
    _setAsidePath = target;
    return true;
}

std::map<std::string, Value> StoreDatabase::load(const std::string& store) {
    std::map<std::string, Value> values;
    // Without a prepared statement the store simply starts empty.
    if (!_select) return values;
    sqlite3_reset(_select);
    sqlite3_bind_text(_select, 1, store.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(_select) == SQLITE_ROW) {
        auto key = reinterpret_cast<const char*>(sqlite3_column_text(_select, 0));
        auto text = reinterpret_cast<const char*>(sqlite3_column_text(_select, 1));
        if (!key || !text) continue;
        // A value that does not read as JSON reads as absent; the row stays until overwritten.
        if (Expected<Value> v = Value::parseJson(text)) values[key] = std::move(*v);
    }
    sqlite3_reset(_select);
    return values;
}

bool StoreDatabase::write(const std::string& store, const std::map<std::string, Value>& changes) {
    // IMMEDIATE takes the write lock at the start, so waiting for another connection happens here
    // and not halfway through the changes.
    if (!_db || sqlite3_exec(_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    bool ok = true;
    for (const auto& [key, value] : changes) {
        // An undefined value marks a removal, so it selects the delete statement, which has no
        // third parameter.
        sqlite3_stmt* st = value.isUndefined() ? _delete : _upsert;
        sqlite3_reset(st);
        sqlite3_bind_text(st, 1, store.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, key.c_str(), -1, SQLITE_TRANSIENT);
        if (!value.isUndefined())
            sqlite3_bind_text(st, 3, value.dumpJson().c_str(), -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
        if (!ok) break;
    }
    if (ok) ok = sqlite3_exec(_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    // Undoes the changes already made, so the table never holds part of a flush; LocalStore keeps
    // its pending map and can send the same set again.
    if (!ok) sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
    return ok;
}

LocalStore& StoreDatabase::store(const std::string& name) {
    auto it = _stores.find(name);
    if (it == _stores.end())
        it =
            _stores
                .emplace(name, std::unique_ptr<LocalStore>(new LocalStore(*this, name, load(name))))
                .first;
    return *it->second;
}

std::string StoreDatabase::defaultDataDir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask; otherwise the
    // location would depend on the working directory.
    if (xdg && *xdg && fs::path(xdg).is_absolute()) return (fs::path(xdg) / "veluna").string();
    const char* home = std::getenv("HOME");
    if (home && *home) return (fs::path(home) / ".local" / "share" / "veluna").string();
    return "veluna-data";
}

// Replacing the directory destroys the open database, which flushes its stores and ends every
// StoreDatabase or LocalStore reference taken from it. The new one is opened by the next call of
// shared.
void StoreDatabase::setDataDir(const std::string& dir) {
    if (dir == sharedDir() && sharedSlot()) return;
    sharedDir() = dir;
    sharedSlot().reset();
}

StoreDatabase& StoreDatabase::instance() {
    auto& slot = sharedSlot();
    if (!slot)
        slot =
            std::make_unique<StoreDatabase>(sharedDir().empty() ? defaultDataDir() : sharedDir());
    return *slot;
}

} // namespace veluna
