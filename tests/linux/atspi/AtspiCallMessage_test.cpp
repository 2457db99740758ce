/*
 * Builds D-Bus messages from sample calls and checks them through libdbus. callWith fixes the
 * address and method, so the cases differ in their arguments or in one field changed afterwards.
 * An accepted call must give the expected signature and values that DBusReplyReader reads back in
 * order; a refused one must give an empty pointer.
 */
#include <gtest/gtest.h>

#include <string>

#include "AtspiBus.h"
#include "DBusReplyReader.h"

namespace tactory {
namespace {

AtspiCall callWith(std::vector<DBusArgument> arguments) {
    return {":1.42", "/org/a11y/atspi/accessible/7", "org.a11y.atspi.EditableText", "InsertText", std::move(arguments), "b"};
}

TEST(AtspiCallMessage, ArgumentsBecomeTheMessagesSignatureInOrder) {
    struct Case {
        const char* name;
        std::vector<DBusArgument> arguments;
        // One code per argument type: int32_t is i, uint32_t u, a string s, a vector of strings
        // as, DBusVariantDouble v. An empty vector still adds its as, hence sass.
        const char* signature;
    };
    const Case cases[] = {
        {"none", {}, ""},
        {"two offsets", {int32_t(0), int32_t(-1)}, "ii"},
        {"an insertion", {int32_t(3), std::string("héllo"), int32_t(6)}, "isi"},
        {"a point and its coordinate kind", {int32_t(10), int32_t(20), uint32_t(1)}, "iiu"},
        {"a property set", {std::string("org.a11y.atspi.Value"), std::string("CurrentValue"), DBusVariantDouble{2.5}}, "ssv"},
        {"an event registration", {std::string("object:"), std::vector<std::string>{}, std::string()}, "sass"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DBusMessagePtr message = atspiCallMessage(callWith(c.arguments));
        ASSERT_TRUE(message);
        EXPECT_STREQ(dbus_message_get_signature(message.get()), c.signature);
        EXPECT_STREQ(dbus_message_get_destination(message.get()), ":1.42");
        // Auto start is on in a new libdbus message, so it has to be cleared for the call not to
        // launch a service.
        EXPECT_TRUE(dbus_message_get_auto_start(message.get()) == FALSE);
    }

    // The values read back as they were given.
    DBusMessagePtr insertion = atspiCallMessage(callWith({int32_t(3), std::string("héllo"), int32_t(6)}));
    // Each typed read also moves on to the next argument, while next() passes over one unread.
    DBusReplyReader values(insertion.get());
    EXPECT_EQ(values.int32(), 3);
    EXPECT_STREQ(values.string(), "héllo");
    EXPECT_EQ(values.int32(), 6);
    DBusMessagePtr set = atspiCallMessage(callWith({std::string("a.b"), std::string("C"), DBusVariantDouble{2.5}}));
    DBusReplyReader boxed(set.get());
    boxed.next();
    boxed.next();
    EXPECT_EQ(boxed.inside().float64(), 2.5);
}

TEST(AtspiCallMessage, WhatTheBusWouldRefuseMakesNoMessage) {
    AtspiCall badBus = callWith({});
    badBus.busName = "not a bus name";
    AtspiCall badPath = callWith({});
    badPath.objectPath = "relative/path";
    AtspiCall badMethod = callWith({});
    badMethod.method = "Insert-Text";
    // The explicit length 12 keeps the NUL and the text after it; without it the string would end
    // at "a NUL" and be valid. The last three have no arguments, so the changed field alone is
    // refused.
    const AtspiCall refused[] = {
        callWith({int32_t(0), std::string("\xff\xfe not UTF-8"), int32_t(1)}),
        callWith({std::string("a NUL\0inside", 12)}),
        callWith({std::string("ok"), std::vector<std::string>{"fine", "\xc3"}}),
        badBus,
        badPath,
        badMethod,
    };
    for (const auto& call : refused) EXPECT_FALSE(atspiCallMessage(call));
}

}  // namespace
}  // namespace tactory
