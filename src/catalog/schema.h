// The catalogue's format: its application id and schema version, the tables
// of a new catalogue, and the statements that add a capture to it. The
// manual's CATALOG section describes the same schema; it is kept stable.
#pragma once

#include <cstdint>

namespace rc::schema {

// "RcCt": the application id of every catalogue, in the database's header.
inline constexpr std::int32_t applicationid = 0x52634374;
// The schema version this program makes and adds to.
inline constexpr int version = 1;

// The settings of every connection: the write-ahead log lets readers see the
// catalogue as it was until the commit; a commit is then safe from a crash
// of the program (not of the system) without a sync at each one.
inline constexpr const char* settings =
    "PRAGMA synchronous=NORMAL; PRAGMA cache_size=-16384; PRAGMA foreign_keys=OFF;";

// A new catalogue's tables, made in the run's transaction. The text of each
// recipe is kept once: the full-text table takes it from `recipe`.
inline constexpr const char* tables =
    "PRAGMA application_id=1382237044;"  // applicationid
    "PRAGMA user_version=1;"             // version
    "CREATE TABLE catalog(digest_key BLOB NOT NULL);"
    "CREATE TABLE capture("
    " id INTEGER PRIMARY KEY,"
    " input TEXT NOT NULL,"
    " bytes INTEGER NOT NULL,"
    " credited_file TEXT,"
    " recipe_file TEXT,"
    " index_file TEXT,"
    " added TEXT NOT NULL,"
    " recipes INTEGER NOT NULL);"
    "CREATE TABLE recipe("
    " id INTEGER PRIMARY KEY,"
    " capture INTEGER NOT NULL REFERENCES capture(id),"
    " n INTEGER NOT NULL,"
    " title TEXT,"
    " yield TEXT,"
    " sender TEXT,"
    " date TEXT,"
    " posted TEXT,"
    " credit TEXT NOT NULL,"
    " line INTEGER NOT NULL,"
    " end_line INTEGER NOT NULL,"
    " \"offset\" INTEGER NOT NULL,"
    " length INTEGER NOT NULL,"
    " joined INTEGER NOT NULL,"
    " notice TEXT,"
    " categories TEXT NOT NULL,"
    " duplicate_of INTEGER REFERENCES recipe(id),"
    " digest BLOB NOT NULL,"
    " text TEXT NOT NULL,"
    " text_cut INTEGER NOT NULL);"
    "CREATE INDEX recipe_digest ON recipe(digest);"
    "CREATE TABLE category("
    " recipe INTEGER NOT NULL REFERENCES recipe(id),"
    " name TEXT NOT NULL);"
    "CREATE VIRTUAL TABLE recipe_fts USING fts5("
    " title, categories, text,"
    " content=\"recipe\", content_rowid=\"id\","
    " tokenize='porter unicode61 remove_diacritics 2');";

inline constexpr const char* putkey = "INSERT INTO catalog(digest_key) VALUES (?1)";
inline constexpr const char* getkey = "SELECT digest_key FROM catalog";
inline constexpr const char* lastrecipe = "SELECT coalesce(max(id), 0) FROM recipe";
inline constexpr const char* putcapture =
    "INSERT INTO capture(input, bytes, credited_file, recipe_file, index_file, added, recipes)"
    " VALUES (?1, 0, ?2, ?3, ?4, '', 0)";
inline constexpr const char* endcapture =
    "UPDATE capture SET bytes = ?1, added = ?2, recipes = ?3 WHERE id = ?4";
inline constexpr const char* firstwith =
    "SELECT id FROM recipe WHERE digest = ?1 ORDER BY id LIMIT 1";
inline constexpr const char* putrecipe =
    "INSERT INTO recipe(capture, n, title, yield, sender, date, posted, credit, line, end_line,"
    " \"offset\", length, joined, notice, categories, duplicate_of, digest, text, text_cut)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18,"
    " ?19)";
inline constexpr const char* putcategory = "INSERT INTO category(recipe, name) VALUES (?1, ?2)";
inline constexpr const char* putsearch =
    "INSERT INTO recipe_fts(rowid, title, categories, text) VALUES (?1, ?2, ?3, ?4)";

}  // namespace rc::schema
