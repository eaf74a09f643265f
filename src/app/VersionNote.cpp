// The executable's fixed file version, taken from the project version when
// the program is built. Compiled into the executable itself, never into the
// library, so that the note is always linked.
#include "platform/version/VersionNote.h"

QUENLOW_VERSION_NOTE(QUENLOW_VERSION_MAJOR, QUENLOW_VERSION_MINOR, QUENLOW_VERSION_PATCH, QUENLOW_VERSION_TWEAK);
