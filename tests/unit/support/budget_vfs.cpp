/*
 * Wraps SQLite's default VFS for tests, keeps the size of each open file by path, and answers
 * SQLITE_FULL to any write that would push the sum of those sizes past a budget. Construction
 * registers it as the default VFS and destruction makes the earlier default the default again. An
 * open asks the default VFS to open its own file in the space just after File, then records that
 * file's size; write checks growth through grow, while truncate, close and remove bring the size
 * map up to date. The map and the counters are guarded by mutex_.
 */
#include "support/budget_vfs.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace bm::testing {

// Our part of an open file; the default VFS's own file follows it in the
// same allocation.
struct BudgetVfs::File {
  // Comes first so that SQLite's sqlite3_file pointer can be cast to File; pMethods stays null if
  // the real open fails, so SQLite never calls close on a half-opened file.
  sqlite3_file header;  // pMethods: ours, once the real open succeeded
  BudgetVfs* owner;
  // SQLite hands over raw memory, so this string is built with placement new in open and destroyed
  // by hand in close.
  std::string path;
  bool delete_on_close;
  // The default VFS's file lies just past this struct; szOsFile reserves the room for it.
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

namespace {

// pAppData holds the BudgetVfs itself, as the constructor sets it.
BudgetVfs* owner_of(sqlite3_vfs* vfs) { return static_cast<BudgetVfs*>(vfs->pAppData); }

}  // namespace

BudgetVfs::BudgetVfs() : base_(sqlite3_vfs_find(nullptr)) {
  if (!base_) throw std::runtime_error("no default SQLite VFS");
  vfs_.iVersion = 2;
  // One block for both: File followed by the default VFS's own file.
  vfs_.szOsFile = static_cast<int>(sizeof(File)) + base_->szOsFile;
  vfs_.mxPathname = base_->mxPathname;
  vfs_.zName = "bm-budget";
  vfs_.pAppData = this;
  vfs_.xOpen = &BudgetVfs::open;
  vfs_.xDelete = &BudgetVfs::remove;
  // Each VFS method forwards to the default VFS and passes that VFS as its own first argument,
  // since its methods expect their own struct.
  vfs_.xAccess = [](sqlite3_vfs* v, const char* name, int flags, int* out) {
    sqlite3_vfs* b = owner_of(v)->base_;
    return b->xAccess(b, name, flags, out);
  };
  vfs_.xFullPathname = [](sqlite3_vfs* v, const char* name, int n, char* out) {
    sqlite3_vfs* b = owner_of(v)->base_;
    return b->xFullPathname(b, name, n, out);
  };
  vfs_.xDlOpen = [](sqlite3_vfs* v, const char* name) {
    sqlite3_vfs* b = owner_of(v)->base_;
    return b->xDlOpen(b, name);
  };
  vfs_.xDlError = [](sqlite3_vfs* v, int n, char* out) {
    sqlite3_vfs* b = owner_of(v)->base_;
    b->xDlError(b, n, out);
  };
  vfs_.xDlSym = [](sqlite3_vfs* v, void* h, const char* sym) {
    sqlite3_vfs* b = owner_of(v)->base_;
    return b->xDlSym(b, h, sym);
  };
  vfs_.xDlClose = [](sqlite3_vfs* v, void* h) {
    sqlite3_vfs* b = owner_of(v)->base_;
    b->xDlClose(b, h);
  };
  vfs_.xRandomness = [](sqlite3_vfs* v, int n, char* out) {
    sqlite3_vfs* b = owner_of(v)->base_;
    return b->xRandomness(b, n, out);
  };
  vfs_.xSleep = [](sqlite3_vfs* v, int us) {
    sqlite3_vfs* b = owner_of(v)->base_;
    return b->xSleep(b, us);
  };
  vfs_.xCurrentTime = [](sqlite3_vfs* v, double* out) {
    sqlite3_vfs* b = owner_of(v)->base_;
    return b->xCurrentTime(b, out);
  };
  vfs_.xGetLastError = [](sqlite3_vfs* v, int n, char* out) {
    sqlite3_vfs* b = owner_of(v)->base_;
    // The default VFS may leave xGetLastError unset; then the answer is 0.
    return b->xGetLastError ? b->xGetLastError(b, n, out) : 0;
  };
  vfs_.xCurrentTimeInt64 = [](sqlite3_vfs* v, sqlite3_int64* out) {
    sqlite3_vfs* b = owner_of(v)->base_;
    return b->xCurrentTimeInt64(b, out);
  };

  // Every file method but the four that change sizes goes straight through.
  methods_.iVersion = 3;
  // Only write, truncate and close (with open and remove) touch the size map; every other method
  // below forwards to the real file.
  methods_.xClose = &BudgetVfs::close;
  methods_.xWrite = &BudgetVfs::write;
  methods_.xTruncate = &BudgetVfs::truncate;
  methods_.xRead = [](sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
    sqlite3_file* r = reinterpret_cast<File*>(f)->real();
    return r->pMethods->xRead(r, buf, n, at);
  };
  methods_.xSync = [](sqlite3_file* f, int flags) {
    sqlite3_file* r = reinterpret_cast<File*>(f)->real();
    return r->pMethods->xSync(r, flags);
  };
  methods_.xFileSize = [](sqlite3_file* f, sqlite3_int64* out) {
    sqlite3_file* r = reinterpret_cast<File*>(f)->real();
    return r->pMethods->xFileSize(r, out);
  };
  methods_.xLock = [](sqlite3_file* f, int level) {
    sqlite3_file* r = reinterpret_cast<File*>(f)->real();
    return r->pMethods->xLock(r, level);
  };
  methods_.xUnlock = [](sqlite3_file* f, int level) {
    sqlite3_file* r = reinterpret_cast<File*>(f)->real();
    return r->pMethods->xUnlock(r, level);
  };
  methods_.xCheckReservedLock = [](sqlite3_file* f, int* out) {
    sqlite3_file* r = reinterpret_cast<File*>(f)->real();
    return r->pMethods->xCheckReservedLock(r, out);
  };
  methods_.xFileControl = [](sqlite3_file* f, int op, void* arg) {
    sqlite3_file* r = reinterpret_cast<File*>(f)->real();
    return r->pMethods->xFileControl(r, op, arg);
  };
  methods_.xSectorSize = [](sqlite3_file* f) {
    sqlite3_file* r = reinterpret_cast<File*>(f)->real();
    return r->pMethods->xSectorSize(r);
  };
  methods_.xDeviceCharacteristics = [](sqlite3_file* f) {
    sqlite3_file* r = reinterpret_cast<File*>(f)->real();
    return r->pMethods->xDeviceCharacteristics(r);
  };
  methods_.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    sqlite3_file* r = reinterpret_cast<File*>(f)->real();
    return r->pMethods->xShmMap(r, region, size, extend, out);
  };
  methods_.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
    sqlite3_file* r = reinterpret_cast<File*>(f)->real();
    return r->pMethods->xShmLock(r, offset, n, flags);
  };
  methods_.xShmBarrier = [](sqlite3_file* f) {
    sqlite3_file* r = reinterpret_cast<File*>(f)->real();
    r->pMethods->xShmBarrier(r);
  };
  methods_.xShmUnmap = [](sqlite3_file* f, int del) {
    sqlite3_file* r = reinterpret_cast<File*>(f)->real();
    return r->pMethods->xShmUnmap(r, del);
  };
  methods_.xFetch = [](sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
    sqlite3_file* r = reinterpret_cast<File*>(f)->real();
    // xFetch exists only in version 3 methods; with an older real file no mapping is offered, so
    // SQLite reads instead.
    return r->pMethods->iVersion >= 3 ? r->pMethods->xFetch(r, at, n, out) : (*out = nullptr, SQLITE_OK);
  };
  methods_.xUnfetch = [](sqlite3_file* f, sqlite3_int64 at, void* p) {
    sqlite3_file* r = reinterpret_cast<File*>(f)->real();
    return r->pMethods->iVersion >= 3 ? r->pMethods->xUnfetch(r, at, p) : SQLITE_OK;
  };

  // Registered as the default, so connections that name no VFS use this one.
  if (sqlite3_vfs_register(&vfs_, 1) != SQLITE_OK) throw std::runtime_error("cannot register the budget VFS");
}

BudgetVfs::~BudgetVfs() {
  sqlite3_vfs_unregister(&vfs_);
  // The default VFS found at construction becomes the default again.
  sqlite3_vfs_register(base_, 1);  // the default again
}

// The budget is not checked against what is already used; a budget below used() refuses any
// further growth.
void BudgetVfs::set_budget(int64_t bytes) {
  std::lock_guard<std::mutex> g(mutex_);
  budget_ = bytes;
}

// The sum covers every recorded file, temporary ones included.
int64_t BudgetVfs::used() const {
  std::lock_guard<std::mutex> g(mutex_);
  int64_t total = 0;
  for (const auto& [path, size] : sizes_) total += size;
  return total;
}

int BudgetVfs::refused() const {
  std::lock_guard<std::mutex> g(mutex_);
  return refused_;
}

// A write ending within the recorded size always passes. Budget 10000, files of 4096 and 4096:
// growing one to 6000 adds 1904, total 10096 exceeds the budget, so refused_ goes up and the size
// stays. An unknown path is added at 0.
bool BudgetVfs::grow(const std::string& path, int64_t end) {
  std::lock_guard<std::mutex> g(mutex_);
  int64_t& size = sizes_[path];
  if (end <= size) return true;
  int64_t total = 0;
  for (const auto& [p, s] : sizes_) total += s;
  if (total + (end - size) > budget_) {
    ++refused_;
    return false;
  }
  size = end;
  return true;
}

// Records the real size, which may shrink, without a budget check.
void BudgetVfs::set_size(const std::string& path, int64_t size) {
  std::lock_guard<std::mutex> g(mutex_);
  sizes_[path] = size;
}

int BudgetVfs::open(sqlite3_vfs* v, const char* name, sqlite3_file* f, int flags, int* out_flags) {
  BudgetVfs* self = owner_of(v);
  File* file = reinterpret_cast<File*>(f);
  // Null before the real open, so a failed open leaves SQLite no methods to call.
  file->header.pMethods = nullptr;
  int rc = self->base_->xOpen(self->base_, name, file->real(), flags, out_flags);
  if (rc != SQLITE_OK) return rc;
  // Built only after the real open succeeded, matching the destruction in close.
  new (&file->path) std::string(name ? name : "");
  file->owner = self;
  file->delete_on_close = (flags & SQLITE_OPEN_DELETEONCLOSE) != 0;
  // Nameless temporary files get a numbered label so they do not share one entry.
  if (!name) {
    std::lock_guard<std::mutex> g(self->mutex_);
    file->path = "temporary file " + std::to_string(++self->next_temp_);
  }
  sqlite3_int64 size = 0;
  // A size that cannot be read counts as 0.
  if (file->real()->pMethods->xFileSize(file->real(), &size) != SQLITE_OK) size = 0;
  self->set_size(file->path, size);
  file->header.pMethods = &self->methods_;
  return SQLITE_OK;
}

int BudgetVfs::remove(sqlite3_vfs* v, const char* name, int sync_dir) {
  BudgetVfs* self = owner_of(v);
  int rc = self->base_->xDelete(self->base_, name, sync_dir);
  if (rc == SQLITE_OK) {
    std::lock_guard<std::mutex> g(self->mutex_);
    // Erased only after a successful delete, under the name as given.
    self->sizes_.erase(name);
  }
  return rc;
}

int BudgetVfs::write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
  File* file = reinterpret_cast<File*>(f);
  // Checked before the real write, which is not attempted on refusal; the new end stays recorded
  // even if the real write then fails.
  if (!file->owner->grow(file->path, at + n)) return SQLITE_FULL;
  sqlite3_file* r = file->real();
  return r->pMethods->xWrite(r, buf, n, at);
}

int BudgetVfs::truncate(sqlite3_file* f, sqlite3_int64 size) {
  File* file = reinterpret_cast<File*>(f);
  sqlite3_file* r = file->real();
  int rc = r->pMethods->xTruncate(r, size);
  sqlite3_int64 now = 0;
  // The size is read back from the real file rather than taken from the argument, and is recorded
  // even when the truncate failed.
  if (r->pMethods->xFileSize(r, &now) == SQLITE_OK) file->owner->set_size(file->path, now);
  return rc;
}

int BudgetVfs::close(sqlite3_file* f) {
  File* file = reinterpret_cast<File*>(f);
  sqlite3_file* r = file->real();
  int rc = r->pMethods->xClose(r);
  // Only delete-on-close files leave the map; other closed files keep counting toward used().
  if (file->delete_on_close) {
    std::lock_guard<std::mutex> g(file->owner->mutex_);
    file->owner->sizes_.erase(file->path);
  }
  using std::string;
  // Pairs with the placement new in open; the using declaration lets the destructor be named as
  // string.
  file->path.~string();
  return rc;
}

}  // namespace bm::testing
