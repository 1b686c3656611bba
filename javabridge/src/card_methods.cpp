// retriveCert: the cards and their certificates as XML text. Starts the
// library when init was not called; it stays started afterwards.
#include "vellumark_malvoc_Malvoc.h"

#include "core/guarded.h"
#include "bridge_engine.h"
#include "card_records.h"
#include "card_xml.h"
#include "halvard.h"
#include "java_strings.h"

JNIEXPORT jstring JNICALL Java_vellumark_malvoc_Malvoc_retriveCert(JNIEnv* env, jobject) {
    return halvard::guarded(nullptr, [&]() -> jstring {
        Listing listing;
        int cardCount = 0;
        // Without a user folder there is no root to start from: no cards.
        if (!malvoc::bridgeRoot().empty()) {
            malvoc::bridgeEngineOpen();
            cardCount = listing.listCards();
        }
        TRACE_debug("retriveCert", "RECUPERO CERTIFICATI");
        const malvoc::CardXml xml = malvoc::buildCardXml(listing, cardCount);
        switch (xml.kind) {
            case malvoc::CardXml::Document:
                return malvoc::newJavaString(env, xml.text.c_str());
            case malvoc::CardXml::BufferFailed:
                return malvoc::newJavaString(env, "BUFFER");
            case malvoc::CardXml::WriterFailed:
                return malvoc::newJavaString(env, "XMLWRITER");
            case malvoc::CardXml::NoDocument:
                break;
        }
        return nullptr;
    });
}
