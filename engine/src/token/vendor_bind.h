/*
 * The vendor entry point C_EXT_Bind that the older token layer calls in the
 * module it holds, when the module exports one: a 32-bit value in, a 32-bit
 * answer (0 success) and a 32-bit output. No Linux module defines it; the
 * library and the test module share this declaration, so neither side reads
 * 64 bits of a 32-bit answer.
 */
#ifndef OSTROVA_VENDOR_BIND_H
#define OSTROVA_VENDOR_BIND_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t C_EXT_Bind(uint32_t value, uint32_t *out);

#ifdef __cplusplus
}
#endif

#endif /* OSTROVA_VENDOR_BIND_H */
