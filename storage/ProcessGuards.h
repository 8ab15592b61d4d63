#pragma once

// Process settings that keep files safe, applied first thing by every program:
// - SIGXFSZ is ignored, so that a write over the file size limit (ulimit -f)
//   fails with EFBIG, which the writer reports, instead of ending the process
//   with everything in memory lost;
// - core dumps are turned off (no core file, and on Linux the process is not
//   dumpable), so that a crash never writes keys or passwords to the disk.
void applyProcessGuards();
