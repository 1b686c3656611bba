// Helpers shared by the console tool and the Java bridge: the engine's
// started flag and its stop, the character conversion of the card XML, and
// bounded formatting. Both link this one position-independent library, so
// the two deliverables cannot drift apart.
#pragma once

#include <libxml/xmlstring.h>

// 1 while this program holds a start of the library, 0 otherwise.
extern int engineOpened;

// Tolm_GetRegistry(record, root) (its result not used: a missing
// configuration shows up as a failed start), then Tolm_Initialize unless
// already started. 0 when started, else the start's negative result.
int engineOpenAt(const char* root);

// Tolm_Terminate when started; always 0.
int engineClose();

// text converted from the named encoding to UTF-8 by libxml2's encoding
// handler, newly allocated (release with xmlFree), or NULL (NULL text, no
// handler, no memory, a conversion that failed or stopped early; the reason
// is printed to standard output).
xmlChar* ConvertInput(const char* text, const char* encoding);

// snprintf into buffer of size bytes. The length written, or -1 when the
// result does not fit (buffer then holds the empty text) or an argument is
// unusable: a cut path or name must never be used as if it were whole.
int boundedFormat(char* buffer, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));
