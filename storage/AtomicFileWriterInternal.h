#pragma once

// The steps of AtomicFileWriter's commit without replacing, open to the tests,
// which cannot otherwise reach the fallback on a file system that has
// RENAME_NOREPLACE. Each returns 0, or the system's error number: EEXIST when
// the name is taken, in which case `from` stays as it was. And the like for
// keeping a replaced file where there can be no hard link.

namespace storage_internal {

// Renames `from` to `to` in the folder, only if `to` does not exist.
int placeWithoutReplacing(int folder, const char* from, const char* to);
// The same with a hard link to `to` and then the removal of `from`.
int placeByLinking(int folder, const char* from, const char* to);

// While on, a writer told to keep what it replaces (keepReplaced) moves it
// aside, as where the file system has no hard links, instead of linking it:
// every file system the tests run on has them.
void keepWithoutLinks(bool on);

} // namespace storage_internal
