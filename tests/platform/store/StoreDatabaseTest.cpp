/*
 * Exercises the key-value stores kept in one SQLite file, mostly by writing through one
 * StoreDatabase, closing it and reading through a second one on the same directory. Inner scopes
 * mark where the first database closes, and flush() is the point after which a value must be
 * durable. Other cases open the file with plain SQLite, or put something unusable in its place, to
 * pin down the format on disk and the recovery from damage.
 */
#include "platform/store/StoreDatabase.h"

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/TempDir.h"

namespace veluna {
namespace {

using test::TempDir;

// Binary mode keeps the bytes exact for comparison. A file that cannot be opened gives an empty
// string.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StoreDatabaseTest, TypedValuesSurviveReopening) {
    struct Case {
        const char* key;
        Value value;
    };
    const Case cases[] = {
        {"text", Value("81202c")},
        {"emptyText", Value("")},
        {"number", Value(1)},
        {"real", Value(0.25)},
        {"boolean", Value(true)},
        {"emptyList", Value::list()},
        {"names", Value::list({"Brand A", "Brand B"})},
        {"records", Value::list({Value::list({"ff0000", 12, "NULL"}), Value::list({"00ff00"})})},
        {"quote'; DROP TABLE entries;--", Value("kept")},
    };
    TempDir dir;
    {
        StoreDatabase db(dir.path());
        ASSERT_TRUE(db.persistent());
        LocalStore& s = db.store("defaults");
        for (const Case& c : cases) s.set(c.key, c.value);
        EXPECT_TRUE(s.flush());
    }
    StoreDatabase db(dir.path());
    LocalStore& s = db.store("defaults");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(s.has(c.key));
        EXPECT_EQ(s.get(c.key), c.value);
        // Kind is checked apart from equality, so the test does not depend on how Value compares
        // across kinds, such as 1 with true.
        EXPECT_EQ(s.get(c.key).kind(), c.value.kind());
    }
    EXPECT_FALSE(s.has("never"));
    EXPECT_TRUE(s.get("never").isUndefined());
    // The same key in another store is another entry.
    EXPECT_FALSE(db.store("settings").has("text"));
}

TEST(StoreDatabaseTest, SameNameGivesSameStoreAndValuesDoNotAlias) {
    TempDir dir;
    StoreDatabase db(dir.path());
    // Addresses are compared, so a reference from store() must stay the one object for that name.
    EXPECT_EQ(&db.store("favorites"), &db.store("favorites"));
    Value list = Value::list({"a"});
    db.store("favorites").set("favorites", list);
    list.push("changed after set");
    Value read = db.store("favorites").get("favorites");
    read.push("changed after get");
    // Two separate copies are changed, one after set() and one after get(). The stored list must
    // still hold just "a", so neither side may share its contents with the caller.
    EXPECT_EQ(db.store("favorites").get("favorites"), Value::list({"a"}));
}

TEST(StoreDatabaseTest, ValuesAreJsonTextInTheEntriesTable) {
    TempDir dir;
    {
        StoreDatabase db(dir.path());
        db.store("settings").set("list", Value::list({"Brand A"}));
        db.store("settings").flush();
    }
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() + "/stores.sqlite").c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT store, key, value FROM entries", -1, &st, nullptr),
              SQLITE_OK);
    // The table was new and one key was set, so the first row is the one to check.
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "settings");
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), "list");
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)), "[\"Brand A\"]");
    // The column texts belong to the statement and are gone after this call, so they are compared
    // first. The statement must also be finalized before sqlite3_close, which refuses to close
    // while one is open.
    sqlite3_finalize(st);
    sqlite3_close(raw);
}

TEST(StoreDatabaseTest, FlushedValueSurvivesSigkill) {
    TempDir dir;
    // The fork comes before any database is opened, because an SQLite connection must not be
    // carried into a child process.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        StoreDatabase db(dir.path());
        LocalStore& s = db.store("guid");
        s.set("guid", Value("abc-123"));
        bool ok = s.flush();
        s.set("unflushed", Value("lost"));
        // SIGKILL cannot be caught, so no destructor gets a chance to write "unflushed". If the
        // flush failed, the child exits normally instead and the parent's WIFSIGNALED check
        // reports it.
        if (ok) kill(getpid(), SIGKILL);
        // Using _exit skips destructors, so the child does not remove the directory the parent
        // still needs, and it does not run on into the remaining tests.
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child could not flush";
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    StoreDatabase db(dir.path());
    EXPECT_EQ(db.store("guid").get("guid"), Value("abc-123"));
    EXPECT_FALSE(db.store("guid").has("unflushed"));
}

TEST(StoreDatabaseTest, CorruptFileIsSetAsideAndOpeningStartsEmpty) {
    TempDir dir;
    const std::string file = dir.path() + "/stores.sqlite";
    // 4096 bytes of one repeated letter lack the header that begins every SQLite file.
    const std::string garbage(4096, '\x5a');
    {
        std::ofstream out(file, std::ios::binary);
        out << garbage;
    }
    {
        StoreDatabase db(dir.path());
        EXPECT_TRUE(db.persistent());
        ASSERT_FALSE(db.setAsidePath().empty());
        EXPECT_NE(db.setAsidePath().find("stores.sqlite.corrupt-"), std::string::npos);
        // The damaged file is renamed or copied whole, not discarded: its contents must match byte
        // for byte.
        EXPECT_EQ(readAll(db.setAsidePath()), garbage);
        EXPECT_FALSE(db.store("guid").has("guid"));
        db.store("guid").set("guid", Value("fresh"));
        EXPECT_TRUE(db.store("guid").flush());
    }
    StoreDatabase db(dir.path());
    // The replacement file is valid, so a second opening sets nothing aside and finds the value
    // written after the recovery.
    EXPECT_TRUE(db.setAsidePath().empty());
    EXPECT_EQ(db.store("guid").get("guid"), Value("fresh"));
}

TEST(StoreDatabaseTest, ForeignSchemaIsSetAside) {
    TempDir dir;
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() + "/stores.sqlite").c_str(), &raw), SQLITE_OK);
    // This is a valid SQLite file whose entries table has the wrong columns, so a check of the
    // file header alone would accept it.
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE entries(a INTEGER)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    StoreDatabase db(dir.path());
    EXPECT_FALSE(db.setAsidePath().empty());
    db.store("prompt").set("prompt", Value("selected"));
    EXPECT_TRUE(db.store("prompt").flush());
}

TEST(StoreDatabaseTest, UnwritableDirectoryFallsBackToMemory) {
    TempDir dir;
    const std::string blocker = dir.path() + "/file";
    std::ofstream(blocker) << "not a directory";
    // A directory cannot be created below a regular file, whatever the user's permissions, so this
    // fails even for root.
    StoreDatabase db(blocker + "/data");
    EXPECT_FALSE(db.persistent());
    db.store("settings").set("firstRun", Value(true));
    // In memory mode flush() still reports success, so callers need persistent() to learn that
    // nothing reaches the disk.
    EXPECT_TRUE(db.store("settings").flush());
    EXPECT_EQ(db.store("settings").get("firstRun"), Value(true));
    EXPECT_EQ(readAll(blocker), "not a directory");
}

TEST(StoreDatabaseTest, DefaultDataDirFollowsXdg) {
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    // Copied at once, because the setenv below may invalidate the pointer from getenv.
    std::string saved = oldXdg ? oldXdg : "";
    setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
    EXPECT_EQ(StoreDatabase::defaultDataDir(), "/tmp/xdg-data/veluna");
    // An empty variable must count as unset and lead to the path under HOME.
    setenv("XDG_DATA_HOME", "", 1);
    setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/home/u", 1);
    EXPECT_EQ(StoreDatabase::defaultDataDir(),
              std::string(std::getenv("HOME")) + "/.local/share/veluna");
    // The environment is shared by the whole process, so later tests would otherwise see the
    // changed value.
    if (oldXdg) setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
}

} // namespace
} // namespace veluna
