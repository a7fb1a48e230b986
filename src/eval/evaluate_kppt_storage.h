// Where the KPPT tables live: one reserved, page-aligned address block, each
// table at a fixed place in it (so Eval::kk, kkp and kpp never move), holding
// either the table file mapped read-only (pages shared with every other
// process that maps the same file) or a private, writable copy.
#pragma once

#include <cstddef>
#include <string>

namespace Eval {

enum TableId { TABLE_KK, TABLE_KKP, TABLE_KPP, TABLE_NB };

// How load_table places a file.
enum class TableStorage {
  SHARED,   // the file mapped read-only from the page cache
  PRIVATE,  // read into private memory (huge pages where the kernel gives them)
};

size_t table_size(TableId t);
void* table_address(TableId t);

// Put the file at path into table t. The file must exist and be exactly the
// table's size; otherwise false, and the table keeps what it held.
bool load_table(TableId t, const std::string& path, TableStorage how);

// Is table t a read-only mapping of its file right now?
bool table_is_shared(TableId t);

// Make every table writable, keeping its contents: mapped files become
// private copies. Learning, "evalexpand" and tests call it before writing
// into the tables; a no-op when nothing is mapped.
void make_tables_writable();

// Write size bytes at data to path through a temporary file renamed over
// it, so processes that map the old file keep reading it intact.
bool write_table_file(const std::string& path, const void* data, size_t size);

}  // namespace Eval
