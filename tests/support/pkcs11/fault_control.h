/*
 * The test module's interface besides Cryptoki: its configuration file and
 * the counters it exports. Shared by the module and the kit.
 *
 * "Since the module was loaded" below means since its last C_Initialize
 * that found it uninitialised: a library may keep a module mapped across
 * its stops, and each start then counts as a fresh load.
 *
 * Configuration: the file "<module path>.conf" (the path the module was
 * loaded under), read again at every call, one directive a line, fields
 * separated by one tab:
 *   target  <path>                          the SoftHSM2 copy to forward to
 *   fail    <function> <rv> <after>         <function> answers <rv> without
 *                                           forwarding once it has been called
 *                                           <after> times since the module
 *                                           was loaded
 *   rewrite <label> <field> <value>         C_GetTokenInfo of the token whose
 *                                           label is <label> ("*": every
 *                                           token) shows <value> in <field>
 *                                           (serial, label, manufacturer),
 *                                           blank padded or cut to its width
 *   length  <attribute> <value>             a length query (pValue NULL) of
 *                                           C_GetAttributeValue for <attribute>
 *                                           (a number) is forwarded, then
 *                                           answers CKR_OK with ulValueLen
 *                                           <value> (a broken or hostile card)
 *   drop    <class> <attribute>             C_CreateObject of a template whose
 *                                           CKA_CLASS is <class> forwards it
 *                                           without <attribute> (numbers)
 *   bind    <answer> <output>               the vendor entry point C_EXT_Bind
 *                                           answers <answer> and writes
 *                                           <output>; without the directive
 *                                           it answers 1 and writes nothing
 */
#ifndef OSTROVA_FAULT_CONTROL_H
#define OSTROVA_FAULT_CONTROL_H

#ifdef __cplusplus
extern "C" {
#endif

struct ostrova_fault_counters {
    unsigned long initialized;     /* 1 between a successful C_Initialize and C_Finalize */
    unsigned long initializeCalls; /* C_Initialize calls since the module was loaded */
    unsigned long finalizeCalls;
    unsigned long openSessions;   /* sessions open now */
    unsigned long sessionsOpened; /* sessions opened since the module was loaded */
    unsigned long loggedInSlots;  /* slots with a login in force now */
    unsigned long loginCalls;     /* C_Login calls, answered or refused */
    unsigned long loginsAccepted; /* C_Login calls answered CKR_OK */
};

/* Fills *out; 0. Exported as "ostrova_fault_counters". */
typedef int (*ostrova_fault_counters_fn)(struct ostrova_fault_counters *out);

/* What the last C_EXT_Bind call was handed. */
struct ostrova_fault_bind {
    unsigned long calls;         /* C_EXT_Bind calls since the module was loaded */
    unsigned long value;         /* the value of the last call */
    unsigned long outputOnEntry; /* what its output held when it came in */
};

/* Fills *out; 0. Exported as "ostrova_fault_bind_seen". */
typedef int (*ostrova_fault_bind_fn)(struct ostrova_fault_bind *out);

/* Calls of one Cryptoki function since the module was loaded, faults
 * included. Exported as "ostrova_fault_calls". */
typedef unsigned long (*ostrova_fault_calls_fn)(const char *function);

#ifdef __cplusplus
}
#endif

#endif /* OSTROVA_FAULT_CONTROL_H */
