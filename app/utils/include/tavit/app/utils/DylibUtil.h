// Reads the version stamp of a dynamic library from its file, without loading it.
//
// Mach-O: the current_version of the LC_ID_DYLIB load command, from a thin file or from the first slice of
// a universal (fat) file. ELF, as the library is built on this platform: the same packed 32-bit version,
// carried in a note named "Tavit" of type 1 (a 4-byte descriptor) in the section ".note.tavit.version".
// A version packs major (bits 31-16), minor (15-8) and patch (7-0).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// path: NUL-terminated UTF-8. Returns the version (0 to 4294967295), or -1 when it cannot be read. Prints
// its notices and errors on standard output and keeps no state: safe to call from any thread.
int64_t DylibUtil_getVersion(const char* path);

// The SHA-256 of the web-process extension the ELF library at `path` was built with (a note named "Tavit"
// of type 2, a 32-byte descriptor): 0 with the digest in `digest`, or -1 when the file has no such note.
int DylibUtil_getWebExtensionDigest(const char* path, unsigned char digest[32]);

#ifdef __cplusplus
}
#endif
