// Text from an 8-bit encoding to UTF-8 through libxml2's encoding handlers,
// for attribute values of the card XML (the writer takes UTF-8).
#include <libxml/encoding.h>
#include <libxml/xmlmemory.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "client_helpers.h"

xmlChar* ConvertInput(const char* text, const char* encoding) {
    if (text == nullptr) return nullptr;
    xmlCharEncodingHandlerPtr handler = encoding != nullptr ? xmlFindCharEncodingHandler(encoding) : nullptr;
    // A handler that only converts through iconv has no direct input function.
    if (handler != nullptr && handler->input == nullptr) {
        xmlCharEncCloseFunc(handler);
        handler = nullptr;
    }
    if (handler == nullptr) {
        printf("ConvertInput: no encoding handler found for '%s'\n", encoding != nullptr ? encoding : "");
        return nullptr;
    }
    const size_t length = strlen(text);
    // One input byte of an 8-bit encoding is at most two UTF-8 bytes.
    if (length > static_cast<size_t>(INT_MAX / 2 - 1)) {
        xmlCharEncCloseFunc(handler);
        printf("ConvertInput: no mem\n");
        return nullptr;
    }
    int outSize = static_cast<int>(length) * 2 + 1;
    auto* out = static_cast<unsigned char*>(xmlMalloc(static_cast<size_t>(outSize)));
    if (out == nullptr) {
        xmlCharEncCloseFunc(handler);
        printf("ConvertInput: no mem\n");
        return nullptr;
    }
    int consumed = static_cast<int>(length);
    const int ret = handler->input(out, &outSize, reinterpret_cast<const unsigned char*>(text), &consumed);
    xmlCharEncCloseFunc(handler);
    if (ret < 0 || consumed != static_cast<int>(length)) {
        if (ret < 0)
            printf("ConvertInput: conversion wasn't successful.\n");
        else
            printf("ConvertInput: conversion wasn't successful. converted: %i octets.\n", consumed);
        xmlFree(out);
        return nullptr;
    }
    // outSize is now the number of bytes written; the area holds one more.
    out[outSize] = '\0';
    return out;
}
