#include "server/CatalogStore.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include <sqlite3.h>

namespace veluna::server {

namespace {

const char* SCHEMA = R"SQL(
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS brands (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    sort_order INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS shades (
    color_id INTEGER PRIMARY KEY,
    product_view_id INTEGER NOT NULL,
    product_type INTEGER NOT NULL,
    brand_id INTEGER NOT NULL REFERENCES brands(id),
    product_line TEXT NOT NULL,
    shade_name TEXT NOT NULL,
    color INTEGER NOT NULL CHECK (color BETWEEN 0 AND 16777215),
    finish TEXT,
    buy_url TEXT,
    image_url TEXT,
    alt_image_url TEXT,
    pictures INTEGER NOT NULL DEFAULT 2 CHECK (pictures BETWEEN 0 AND 2)
);
CREATE INDEX IF NOT EXISTS shades_by_type ON shades(product_type);
CREATE TABLE IF NOT EXISTS featured_collections (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    sort_order INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS featured_panels (
    id INTEGER PRIMARY KEY,
    collection_id INTEGER NOT NULL REFERENCES featured_collections(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    file TEXT NOT NULL,
    makeup_area TEXT NOT NULL,
    company TEXT NOT NULL,
    hex TEXT NOT NULL,
    current TEXT NOT NULL,
    types INTEGER NOT NULL,
    UNIQUE (collection_id, position)
);
CREATE TABLE IF NOT EXISTS share_texts (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    email_subject TEXT NOT NULL,
    email_body TEXT NOT NULL,
    facebook_message TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS users (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    guid TEXT NOT NULL UNIQUE,
    app_id TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE TABLE IF NOT EXISTS uploads (
    id INTEGER PRIMARY KEY,
    file_name TEXT NOT NULL UNIQUE,
    user_id INTEGER NOT NULL,
    guid TEXT NOT NULL,
    image_type TEXT NOT NULL,
    app_id TEXT NOT NULL,
    parent_img_id TEXT NOT NULL,
    size INTEGER NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE TABLE IF NOT EXISTS metrics_reports (
    id INTEGER PRIMARY KEY,
    received_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    action TEXT, action_descriptor TEXT, app_id TEXT, applied_asset_id TEXT,
    applied_asset_id_list TEXT, applied_to_image_id TEXT, applied_value TEXT, associate TEXT,
    banner_id TEXT, default_page TEXT, email TEXT, imp_id TEXT, ip_addr TEXT, machine_name TEXT,
    page_name TEXT, referrer TEXT, user_guid TEXT,
    api_sig TEXT,
    verified INTEGER NOT NULL CHECK (verified IN (0, 1))
);
CREATE TABLE IF NOT EXISTS counters (
    name TEXT PRIMARY KEY,
    value INTEGER NOT NULL
);
)SQL";

// The order is a contract with MetricsReport::values: the name at position i belongs to values[i],
// and the list must hold exactly MetricsReport::COUNT names. storeReport and reports both build
// their SQL from it, so a column added here has to be added to the table and to the values too.
const char* REPORT_COLUMNS =
    "action, action_descriptor, app_id, applied_asset_id, applied_asset_id_list, "
    "applied_to_image_id, applied_value, associate, banner_id, default_page, email, imp_id, "
    "ip_addr, machine_name, page_name, referrer, user_guid";

// A prepared statement that finalises itself.
class Statement {
public:
    // When the SQL cannot be prepared, _s stays null and step returns an error code, so callers
    // that compare step with SQLITE_DONE notice the failure even without asking ok.
    Statement(sqlite3* db, const char* sql) {
        _ok = sqlite3_prepare_v2(db, sql, -1, &_s, nullptr) == SQLITE_OK;
    }
    ~Statement() { sqlite3_finalize(_s); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return _ok; }
    void bind(int i, std::int64_t v) { sqlite3_bind_int64(_s, i, v); }
    void bind(int i, const std::string& v) {
        sqlite3_bind_text(_s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, const std::optional<std::string>& v) {
        if (v) bind(i, *v);
        else sqlite3_bind_null(_s, i);
    }
    int step() { return sqlite3_step(_s); }
    void reset() {
        sqlite3_reset(_s);
        sqlite3_clear_bindings(_s);
    }
    std::int64_t integer(int col) { return sqlite3_column_int64(_s, col); }
    std::string text(int col) {
        const unsigned char* t = sqlite3_column_text(_s, col);
        return t ? std::string(reinterpret_cast<const char*>(t),
                               static_cast<std::size_t>(sqlite3_column_bytes(_s, col)))
                 : std::string();
    }
    std::optional<std::string> optionalText(int col) {
        if (sqlite3_column_type(_s, col) == SQLITE_NULL) return std::nullopt;
        return text(col);
    }

private:
    sqlite3_stmt* _s = nullptr;
    bool _ok = false;
};

} // namespace

CatalogStore::~CatalogStore() {
    if (_db != nullptr) sqlite3_close(_db);
}

Expected<void> CatalogStore::exec(const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(_db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        std::string error = msg ? msg : "database error";
        sqlite3_free(msg);
        return Unexpected(error);
    }
    return {};
}

Expected<void> CatalogStore::open(const std::string& path) {
    std::lock_guard lock(_mutex);
    std::string error;
    if (sqlite3_open_v2(path.c_str(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        error =
            "cannot open database " + path + ": " + (_db ? sqlite3_errmsg(_db) : "out of memory");
        sqlite3_close(_db);
        _db = nullptr;
        return Unexpected(error);
    }
    sqlite3_busy_timeout(_db, 5000);
    // Best effort: not every file system supports it.
    [[maybe_unused]] Expected<void> wal = exec("PRAGMA journal_mode = WAL;");
    if (Expected<void> made = exec(SCHEMA); !made)
        return Unexpected("cannot create the tables in " + path + ": " + made.error());
    // The quotas' counts start from the reports a database already holds.
    if (Expected<void> counted =
            exec("INSERT INTO counters (name, value) SELECT 'unverified_reports', COUNT(*) FROM "
                 "metrics_reports WHERE verified = 0 ON CONFLICT(name) DO NOTHING; "
                 "INSERT INTO counters (name, value) SELECT 'verified_reports', COUNT(*) FROM "
                 "metrics_reports WHERE verified = 1 ON CONFLICT(name) DO NOTHING");
        !counted)
        return Unexpected("cannot count the reports in " + path + ": " + counted.error());
    return {};
}

// Brands count as well as shades, so 0 shades and 3 brands is not empty. A failed query answers
// false, which keeps a read error from passing for an empty catalogue.
bool CatalogStore::catalogueEmpty() {
    std::lock_guard lock(_mutex);
    Statement s(_db, "SELECT (SELECT COUNT(*) FROM shades) + (SELECT COUNT(*) FROM brands)");
    return s.ok() && s.step() == SQLITE_ROW && s.integer(0) == 0;
}

Expected<void> CatalogStore::writeShadesLocked(const std::vector<catalog::CatalogShade>& shades,
                                               const std::vector<std::string>& brands) {
    if (Expected<void> cleared = exec("DELETE FROM shades; DELETE FROM brands;"); !cleared)
        return cleared;
    std::map<std::string, std::int64_t> brandIds;
    {
        Statement ins(_db, "INSERT INTO brands (id, name, sort_order) VALUES (?, ?, ?)");
        for (std::size_t i = 0; i < brands.size(); ++i) {
            ins.bind(1, static_cast<std::int64_t>(i + 1));
            ins.bind(2, brands[i]);
            ins.bind(3, static_cast<std::int64_t>(i));
            if (ins.step() != SQLITE_DONE)
                return Unexpected("brand " + brands[i] + ": " + sqlite3_errmsg(_db));
            ins.reset();
            brandIds[brands[i]] = static_cast<std::int64_t>(i + 1);
        }
    }
    Statement ins(_db,
                  "INSERT INTO shades (color_id, product_view_id, product_type, brand_id, "
                  "product_line, shade_name, color, finish, buy_url, image_url, alt_image_url, "
                  "pictures) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const catalog::CatalogShade& s : shades) {
        auto brand = brandIds.find(s.brand);
        if (brand == brandIds.end())
            return Unexpected("shade " + std::to_string(s.colorId) + " names an unknown brand");
        ins.bind(1, s.colorId);
        ins.bind(2, s.productViewId);
        ins.bind(3, static_cast<std::int64_t>(s.productType));
        ins.bind(4, brand->second);
        ins.bind(5, s.productLine);
        ins.bind(6, s.shadeName);
        ins.bind(7, static_cast<std::int64_t>(s.color & 0xFFFFFF));
        ins.bind(8, s.finish);
        ins.bind(9, s.buyUrl);
        ins.bind(10, s.imageUrl);
        ins.bind(11, s.altImageUrl);
        ins.bind(12, static_cast<std::int64_t>(s.pictures));
        if (ins.step() != SQLITE_DONE)
            return Unexpected("shade " + std::to_string(s.colorId) + ": " + sqlite3_errmsg(_db));
        ins.reset();
    }
    return {};
}

Expected<void> CatalogStore::bumpVersionLocked() {
    return exec("INSERT INTO counters (name, value) VALUES ('catalogue_version', 1) "
                "ON CONFLICT(name) DO UPDATE SET value = value + 1");
}

Expected<void> CatalogStore::writeCatalogueLocked(const catalog::CatalogData& data) {
    Expected<void> done = bumpVersionLocked();
    if (done) done = writeShadesLocked(data.shades, data.brands);
    if (done) {
        done = exec("DELETE FROM featured_panels; DELETE FROM featured_collections; "
                    "DELETE FROM share_texts;");
    }
    if (!done) return done;
    bool ok = true;
    {
        Statement coll(_db,
                       "INSERT INTO featured_collections (id, name, sort_order) VALUES (?, ?, ?)");
        Statement pan(_db,
                      "INSERT INTO featured_panels (collection_id, position, file, makeup_area, "
                      "company, hex, current, types) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        for (std::size_t c = 0; ok && c < data.featured.size(); ++c) {
            const auto& fc = data.featured[c];
            coll.bind(1, static_cast<std::int64_t>(c + 1));
            coll.bind(2, fc.name);
            coll.bind(3, static_cast<std::int64_t>(c));
            ok = coll.step() == SQLITE_DONE;
            coll.reset();
            for (std::size_t p = 0; ok && p < fc.panels.size(); ++p) {
                const auto& fp = fc.panels[p];
                pan.bind(1, static_cast<std::int64_t>(c + 1));
                pan.bind(2, static_cast<std::int64_t>(p));
                pan.bind(3, fp.file);
                pan.bind(4, fp.makeupArea);
                pan.bind(5, fp.company);
                pan.bind(6, fp.hex);
                pan.bind(7, fp.current);
                pan.bind(8, static_cast<std::int64_t>(fp.types));
                ok = pan.step() == SQLITE_DONE;
                pan.reset();
            }
        }
        Statement share(_db, "INSERT INTO share_texts (id, email_subject, email_body, "
                             "facebook_message) VALUES (1, ?, ?, ?)");
        share.bind(1, data.shareTexts.emailSubject);
        share.bind(2, data.shareTexts.emailBody);
        share.bind(3, data.shareTexts.facebookMessage);
        ok = ok && share.step() == SQLITE_DONE;
    }
    if (!ok) return Unexpected(sqlite3_errmsg(_db));
    return {};
}

Expected<void> CatalogStore::writeCatalogue(const catalog::CatalogData& data) {
    std::lock_guard lock(_mutex);
    return inTransaction([&] { return writeCatalogueLocked(data); });
}

Expected<void> CatalogStore::inTransaction(const std::function<Expected<void>()>& work) {
    if (Expected<void> began = exec("BEGIN IMMEDIATE"); !began) return began;
    Expected<void> done = work();
    if (done) done = exec("COMMIT");
    if (!done) [[maybe_unused]]
        Expected<void> undone = exec("ROLLBACK");
    return done;
}

Expected<void> CatalogStore::seedIfEmpty(const catalog::CatalogData& data) {
    std::lock_guard lock(_mutex);
    return inTransaction([&]() -> Expected<void> {
        bool empty = false;
        {
            Statement s(_db,
                        "SELECT (SELECT COUNT(*) FROM shades) + (SELECT COUNT(*) FROM brands)");
            empty = s.ok() && s.step() == SQLITE_ROW && s.integer(0) == 0;
        }
        return empty ? writeCatalogueLocked(data) : Expected<void>();
    });
}

std::optional<std::int64_t> CatalogStore::catalogueVersion() {
    std::lock_guard lock(_mutex);
    Statement s(_db, "SELECT COALESCE((SELECT value FROM counters WHERE name = "
                     "'catalogue_version'), 0)");
    if (s.ok() && s.step() == SQLITE_ROW) return s.integer(0);
    return std::nullopt;
}

Expected<void> CatalogStore::replaceShades(const std::vector<catalog::CatalogShade>& shades) {
    std::set<std::string> names;
    for (const auto& s : shades) names.insert(s.brand);
    std::vector<std::string> brands(names.begin(), names.end());
    std::lock_guard lock(_mutex);
    return inTransaction([&] {
        Expected<void> bumped = bumpVersionLocked();
        return bumped ? writeShadesLocked(shades, brands) : bumped;
    });
}

catalog::CatalogData CatalogStore::readCatalogue() {
    std::lock_guard lock(_mutex);
    catalog::CatalogData data;
    {
        Statement s(_db, "SELECT name FROM brands ORDER BY sort_order, name");
        while (s.ok() && s.step() == SQLITE_ROW) data.brands.push_back(s.text(0));
    }
    {
        Statement s(_db, "SELECT s.color_id, s.product_view_id, s.product_type, b.name, "
                         "s.product_line, s.shade_name, s.color, s.finish, s.buy_url, s.image_url, "
                         "s.alt_image_url, s.pictures FROM shades s JOIN brands b ON b.id = "
                         "s.brand_id ORDER BY s.color_id");
        while (s.ok() && s.step() == SQLITE_ROW) {
            catalog::CatalogShade c;
            c.colorId = s.integer(0);
            c.productViewId = s.integer(1);
            c.productType = static_cast<int>(s.integer(2));
            c.brand = s.text(3);
            c.productLine = s.text(4);
            c.shadeName = s.text(5);
            c.color = static_cast<std::uint32_t>(s.integer(6)) & 0xFFFFFF;
            c.finish = s.optionalText(7);
            c.buyUrl = s.optionalText(8);
            c.imageUrl = s.optionalText(9);
            c.altImageUrl = s.optionalText(10);
            c.pictures =
                static_cast<catalog::Pictures>(std::clamp<std::int64_t>(s.integer(11), 0, 2));
            data.shades.push_back(std::move(c));
        }
    }
    {
        Statement s(_db, "SELECT c.name, p.file, p.makeup_area, p.company, p.hex, p.current, "
                         "p.types FROM featured_collections c LEFT JOIN featured_panels p ON "
                         "p.collection_id = c.id ORDER BY c.sort_order, p.position");
        while (s.ok() && s.step() == SQLITE_ROW) {
            std::string name = s.text(0);
            if (data.featured.empty() || data.featured.back().name != name)
                data.featured.push_back({name, {}});
            if (s.optionalText(1)) {
                data.featured.back().panels.push_back({s.text(1), s.text(2), s.text(3), s.text(4),
                                                       s.text(5), static_cast<int>(s.integer(6))});
            }
        }
    }
    {
        Statement s(_db, "SELECT email_subject, email_body, facebook_message FROM share_texts");
        if (s.ok() && s.step() == SQLITE_ROW) data.shareTexts = {s.text(0), s.text(1), s.text(2)};
    }
    return data;
}

std::optional<std::int64_t> CatalogStore::userIdFor(const std::string& guid,
                                                    const std::string& appId) {
    std::lock_guard lock(_mutex);
    {
        Statement ins(
            _db, "INSERT INTO users (guid, app_id) VALUES (?, ?) ON CONFLICT(guid) DO NOTHING");
        ins.bind(1, guid);
        ins.bind(2, appId);
        if (!ins.ok() || ins.step() != SQLITE_DONE) return std::nullopt;
    }
    Statement sel(_db, "SELECT id FROM users WHERE guid = ?");
    sel.bind(1, guid);
    if (sel.ok() && sel.step() == SQLITE_ROW) return sel.integer(0);
    return std::nullopt;
}

bool CatalogStore::userHasGuid(std::int64_t userId, const std::string& guid) {
    std::lock_guard lock(_mutex);
    // Both conditions must hold for the same row; an existing id with another user's guid gives
    // false.
    Statement s(_db, "SELECT 1 FROM users WHERE id = ? AND guid = ?");
    s.bind(1, userId);
    s.bind(2, guid);
    return s.ok() && s.step() == SQLITE_ROW;
}

// file_name is unique, so recording the same name twice returns false and leaves the first row
// unchanged. The user_id column has no foreign key, so the database does not check that the user
// exists.
bool CatalogStore::storeUpload(const UploadRecord& u) {
    std::lock_guard lock(_mutex);
    Statement s(_db, "INSERT INTO uploads (file_name, user_id, guid, image_type, app_id, "
                     "parent_img_id, size) VALUES (?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, u.fileName);
    s.bind(2, u.userId);
    s.bind(3, u.guid);
    s.bind(4, u.imageType);
    s.bind(5, u.appId);
    s.bind(6, u.parentImageId);
    s.bind(7, u.size);
    return s.ok() && s.step() == SQLITE_DONE;
}

bool CatalogStore::uploadExists(const std::string& fileName) {
    std::lock_guard lock(_mutex);
    Statement s(_db, "SELECT 1 FROM uploads WHERE file_name = ?");
    s.bind(1, fileName);
    return s.ok() && s.step() == SQLITE_ROW;
}

Expected<std::vector<std::string>> CatalogStore::uploadNames() {
    std::lock_guard lock(_mutex);
    std::vector<std::string> names;
    Statement s(_db, "SELECT file_name FROM uploads");
    int rc = SQLITE_ERROR;
    while (s.ok() && (rc = s.step()) == SQLITE_ROW) names.push_back(s.text(0));
    if (!s.ok() || rc != SQLITE_DONE)
        return Unexpected(std::string("cannot list the uploads: ") + sqlite3_errmsg(_db));
    return names;
}

CatalogStore::ReportOutcome CatalogStore::storeReport(const MetricsReport& r, std::size_t quota,
                                                      ReportQuota kind) {
    std::lock_guard lock(_mutex);
    ReportOutcome outcome = ReportOutcome::Failed;
    Expected<void> done = inTransaction([&]() -> Expected<void> {
        // The count of each kind is a row of the database, updated in the report's transaction,
        // so the quota holds for every process that writes the file.
        Statement count(_db, "UPDATE counters SET value = value + 1 WHERE name = ? AND value < ?");
        count.bind(1, std::string(kind == ReportQuota::Verified ? "verified_reports"
                                                                : "unverified_reports"));
        count.bind(2, static_cast<std::int64_t>(std::min<std::size_t>(quota, INT64_MAX)));
        if (!count.ok() || count.step() != SQLITE_DONE) return Unexpected(sqlite3_errmsg(_db));
        if (sqlite3_changes(_db) == 0) {
            Statement bump(_db, "INSERT INTO counters (name, value) VALUES ('dropped_reports', 1) "
                                "ON CONFLICT(name) DO UPDATE SET value = value + 1");
            if (!bump.ok() || bump.step() != SQLITE_DONE) return Unexpected(sqlite3_errmsg(_db));
            outcome = ReportOutcome::OverQuota;
            return {};
        }
        std::string sql = std::string("INSERT INTO metrics_reports (") + REPORT_COLUMNS +
                          ", api_sig, verified) VALUES (?";
        for (std::size_t i = 1; i < MetricsReport::COUNT + 2; ++i) sql += ", ?";
        sql += ")";
        Statement s(_db, sql.c_str());
        for (std::size_t i = 0; i < MetricsReport::COUNT; ++i)
            s.bind(static_cast<int>(i + 1), r.values[i]);
        s.bind(MetricsReport::COUNT + 1, r.apiSig);
        s.bind(MetricsReport::COUNT + 2, static_cast<std::int64_t>(r.verified ? 1 : 0));
        if (!s.ok() || s.step() != SQLITE_DONE) return Unexpected(sqlite3_errmsg(_db));
        outcome = ReportOutcome::Stored;
        return {};
    });
    return done ? outcome : ReportOutcome::Failed;
}

std::int64_t CatalogStore::droppedReports() {
    std::lock_guard lock(_mutex);
    Statement s(_db, "SELECT value FROM counters WHERE name = 'dropped_reports'");
    // Until the first report is dropped there is no such row, and the answer is 0.
    return s.ok() && s.step() == SQLITE_ROW ? s.integer(0) : 0;
}

std::vector<StoredReport> CatalogStore::reports() {
    std::lock_guard lock(_mutex);
    std::string sql = std::string("SELECT id, received_at, ") + REPORT_COLUMNS +
                      ", api_sig, verified FROM metrics_reports ORDER BY id";
    Statement s(_db, sql.c_str());
    std::vector<StoredReport> out;
    while (s.ok() && s.step() == SQLITE_ROW) {
        StoredReport r;
        r.id = s.integer(0);
        r.receivedAt = s.text(1);
        for (std::size_t i = 0; i < MetricsReport::COUNT; ++i)
            r.report.values[i] = s.optionalText(static_cast<int>(i + 2));
        r.report.apiSig = s.optionalText(MetricsReport::COUNT + 2);
        r.report.verified = s.integer(MetricsReport::COUNT + 3) != 0;
        out.push_back(std::move(r));
    }
    return out;
}

} // namespace veluna::server
