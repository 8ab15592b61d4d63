#pragma once

// The steps of AtomicFileWriter's commit without replacing, open to the tests,
// which cannot otherwise reach the fallback on a file system that has
// RENAME_NOREPLACE. Each returns 0, or the system's error number: EEXIST when
// the name is taken, in which case `from` stays as it was.

namespace storage_internal {

// Renames `from` to `to` in the folder, only if `to` does not exist.
int placeWithoutReplacing(int folder, const char* from, const char* to);
// The same with a hard link to `to` and then the removal of `from`.
int placeByLinking(int folder, const char* from, const char* to);

} // namespace storage_internal
