// init, release and traceInit: the library's start and stop for a Java
// program, and its log. The second parameter of every native method (the
// object or the class) is never used, so a caller's class links whether it
// declares the methods static or not.
#include "vellumark_malvoc_Malvoc.h"

#include "core/guarded.h"
#include "bridge_engine.h"
#include "client_helpers.h"
#include "halvard.h"
#include "java_strings.h"
#include "platform/posix/posix_file.h"

using malvoc::JavaText;

JNIEXPORT jint JNICALL Java_vellumark_malvoc_Malvoc_init(JNIEnv*, jobject) {
    return halvard::guarded(TOLM_FAIL, []() -> jint {
        const int opened = malvoc::bridgeEngineOpen();
        malvoc::cadesFlag = isCadesTime() != 0 ? 1 : 0;
        return opened;
    });
}

JNIEXPORT jint JNICALL Java_vellumark_malvoc_Malvoc_release(JNIEnv*, jobject) {
    engineClose();
    return TOLM_OK;
}

JNIEXPORT jint JNICALL Java_vellumark_malvoc_Malvoc_traceInit(JNIEnv* env, jobject, jstring folder, jint level) {
    return halvard::guarded(TOLM_FAIL, [&]() -> jint {
        if (folder == nullptr) return TOLM_FAIL;
        JavaText folderText;
        if (!malvoc::readJavaText(env, folder, folderText)) return TOLM_FAIL;
        // A cut path would send the log to some other file.
        char path[1024];
        if (boundedFormat(path, sizeof path, "%s/jlog.log", folderText.c_str()) < 0) return TOLM_FAIL;
        // Refused as the library would refuse it (a link, another user's or a
        // shared file), so the caller learns it and the log stays as it was.
        const int probe = platform::openOwnAppendFile(path);
        if (probe < 0) return TOLM_FAIL;
        close(probe);
        TRACE_setAppender(path);
        TRACE_setDebugMode(level);
        TRACE_info("traceInit", "Trace Inizializzato");
        return TOLM_OK;
    });
}
