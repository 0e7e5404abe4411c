// The service's copy of the lesson connection's schema against the client's: the same contract
// (every message, field, number, type and enum value; only the package differs), and messages
// that either side encodes read the same on the other, unknown fields and enum values included.
#include "devserver/proto/chat.pb.h"

#include "chat.pb.h"

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/unknown_field_set.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace orvela::devserver {
namespace {

using google::protobuf::DescriptorProto;
using google::protobuf::FileDescriptorProto;

// The file's contract with its own name, package and options taken out.
FileDescriptorProto contractOf(const google::protobuf::FileDescriptor* file) {
    // Copies the file's descriptor into its proto form, strips everything that names the file or
    // the package, and rewrites the type references, so two schemas that differ only in package
    // compare equal.
    FileDescriptorProto proto;
    file->CopyTo(&proto);
    // Type references are fully qualified with the package. For package "a.b" the prefix is
    // ".a.b.", so a field typed ".a.b.Event" becomes ".Event" below; references that do not start
    // with the prefix are left as they are.
    const std::string prefix = "." + proto.package() + ".";
    // Name, package, options and source positions differ between the two copies by design, so they
    // are cleared to keep them out of the comparison.
    proto.clear_name();
    proto.clear_package();
    proto.clear_options();
    proto.clear_source_code_info();
    // A named std::function is used because a lambda cannot call itself; the recursion reaches
    // nested messages, whose fields also carry qualified type names.
    std::function<void(DescriptorProto&)> normalise = [&](DescriptorProto& message) {
        for (auto& field : *message.mutable_field())
            if (field.type_name().rfind(prefix, 0) == 0)
                field.set_type_name("." + field.type_name().substr(prefix.size()));
        for (auto& nested : *message.mutable_nested_type()) normalise(nested);
    };
    // Only messages are walked, since only message fields carry type references here; enums have
    // no type names to rewrite.
    for (auto& message : *proto.mutable_message_type()) normalise(message);
    return proto;
}

// Serialises through a coded stream so that deterministic mode can be switched on, which plain
// SerializeAsString does not offer.
std::string deterministic(const google::protobuf::MessageLite& message) {
    std::string bytes;
    google::protobuf::io::StringOutputStream stream(&bytes);
    google::protobuf::io::CodedOutputStream coded(&stream);
    // Without deterministic mode, map entries such as the Struct fields below may come out in any
    // order, and two equal messages could give different bytes.
    coded.SetSerializationDeterministic(true);
    message.SerializeToCodedStream(&coded);
    // Trim pushes whatever the coded stream still buffers into bytes before bytes is returned, so
    // the result is never a short prefix.
    coded.Trim();
    return bytes;
}

// The two descriptors are compared by their serialised bytes rather than field by field, so any
// difference in a message, field number, type or enum value fails the test.
TEST(DevServerProto, TheServiceCopyIsTheClientsContract) {
    const FileDescriptorProto client = contractOf(mavrin::ai::Message::descriptor()->file());
    const FileDescriptorProto service = contractOf(wire::Message::descriptor()->file());
    // On failure both contracts are printed in text form, which makes a diverging field easy to
    // find.
    EXPECT_EQ(deterministic(client), deterministic(service)) << "client:\n"
                                                             << client.DebugString() << "service:\n"
                                                             << service.DebugString();
    // Not vacuous: four messages and three enumerations on each side.
    EXPECT_EQ(client.message_type_size(), 4);
    // Without these counts, two empty or unloaded descriptors would also compare equal.
    EXPECT_EQ(client.enum_type_size(), 3);
}

// Messages of every payload, built by the client.
std::vector<std::pair<const char*, mavrin::ai::Message>> clientMessages() {
    // Each entry pairs a trace label with a client message, and the list covers every payload of
    // the oneof plus unknown enum values and the unset case.
    std::vector<std::pair<const char*, mavrin::ai::Message>> messages;
    // The generic build lambda fills a fresh message, and the filled message is then copied into
    // the list, so no entry shares state with another.
    const auto add = [&](const char* name, auto build) {
        mavrin::ai::Message m;
        build(m);
        messages.emplace_back(name, m);
    };
    add("audio start", [](auto& m) { m.mutable_event()->set_kind(mavrin::ai::EVENT_KIND_AUDIO_START); });
    add("audio end with the board", [](auto& m) {
        m.mutable_event()->set_kind(mavrin::ai::EVENT_KIND_AUDIO_END);
        (*m.mutable_event()->mutable_attributes()->mutable_fields())["imageDataUrl"].set_string_value(
            "data:image/png;base64,iVBORw0KGgo=");
    });
    add("an event of every value type and a kind from a later version", [](auto& m) {
        // 9 is not a declared kind; the round trip must carry it as a plain number rather than
        // lose or replace it.
        m.mutable_event()->set_kind(static_cast<mavrin::ai::EventKind>(9));
        auto& fields = *m.mutable_event()->mutable_attributes()->mutable_fields();
        // Non-ASCII text checks that UTF-8 strings pass unchanged in both directions.
        fields["text"].set_string_value("老师好");
        fields["number"].set_number_value(2.5);
        fields["flag"].set_bool_value(true);
        fields["nothing"].set_null_value(google::protobuf::NULL_VALUE);
        fields["list"].mutable_list_value()->add_values()->set_string_value("a");
        (*fields["nested"].mutable_struct_value()->mutable_fields())["k"].set_number_value(1);
    });
    add("response completed",
        [](auto& m) { m.mutable_event()->set_kind(mavrin::ai::EVENT_KIND_ASSISTANT_RESPONSE_COMPLETED); });
    add("audio", [](auto& m) {
        m.mutable_binary()->set_kind(mavrin::ai::BINARY_KIND_AUDIO);
        // The explicit length of 4 is needed because the data contains a zero byte, which would
        // cut a C string short at the second byte.
        m.mutable_binary()->set_data(std::string("\x01\x00\xff\x7f", 4));
    });
    add("binary of an unknown kind", [](auto& m) {
        // As with the event kind, 5 is an undeclared binary kind that must survive both parses.
        m.mutable_binary()->set_kind(static_cast<mavrin::ai::BinaryKind>(5));
        m.mutable_binary()->set_data("x");
    });
    add("empty input", [](auto& m) {
        m.mutable_error()->set_code(mavrin::ai::ERROR_CODE_AUDIO_INPUT_EMPTY);
        m.mutable_error()->set_reason("No speech was heard");
    });
    // 42 is an undeclared error code, and no reason is set, so only the code travels.
    add("error of an unknown code",
        [](auto& m) { m.mutable_error()->set_code(static_cast<mavrin::ai::ErrorCode>(42)); });
    // No payload is set, so the oneof case is unset on both sides and the message encodes to no
    // bytes.
    add("no payload", [](auto&) {});
    return messages;
}

// Each message goes client to service to client, and at every hop the bytes must match exactly.
TEST(DevServerProto, EitherSideReadsWhatTheOtherWrites) {
    for (const auto& [name, clientMessage] : clientMessages()) {
        SCOPED_TRACE(name);
        const std::string fromClient = deterministic(clientMessage);
        wire::Message atService;
        ASSERT_TRUE(atService.ParseFromString(fromClient));
        // The two payload-case enums are different C++ types, so they are compared as ints.
        EXPECT_EQ(int(atService.payload_case()), int(clientMessage.payload_case()));
        const std::string fromService = deterministic(atService);
        // Equal bytes prove the service kept everything it read, including unknown enum values.
        EXPECT_EQ(fromService, fromClient);
        mavrin::ai::Message backAtClient;
        ASSERT_TRUE(backAtClient.ParseFromString(fromService));
        EXPECT_EQ(deterministic(backAtClient), fromClient);
        // The text form shows enum values and Struct contents, so this catches a value that
        // survived as bytes but was read differently back at the client.
        EXPECT_EQ(backAtClient.DebugString(), clientMessage.DebugString());
    }
}

// The outer tag 0x12 opens field 2 with length 0x0a. Those ten bytes are the kind (08 01), the
// data header (12 04) with four bytes, and the unknown tag 0x48 (9 << 3, varint) with 7. Tag 0x78
// (15 << 3, varint) with 0x2a lies outside those ten bytes, so it belongs to the outer message.
TEST(DevServerProto, UnknownFieldsAreSkippedAndKeptOnBothSides) {
    // A binary audio payload with an unknown field inside it (9: varint 7) and one beside it
    // (15: varint 42), as a later version of either side might send.
    const std::string bytes = std::string("\x12\x0a\x08\x01\x12\x04", 6) +
                              std::string("\x01\x02\x03\x04", 4) + std::string("\x48\x07", 2) +
                              std::string("\x78\x2a", 2);
    wire::Message atService;
    ASSERT_TRUE(atService.ParseFromString(bytes));
    ASSERT_TRUE(atService.has_binary());
    EXPECT_EQ(atService.binary().kind(), wire::BINARY_KIND_AUDIO);
    EXPECT_EQ(atService.binary().data(), "\x01\x02\x03\x04");
    mavrin::ai::Message atClient;
    // The client parses what the service wrote back, so the unknown fields must have been kept by
    // the service, not only skipped.
    ASSERT_TRUE(atClient.ParseFromString(atService.SerializeAsString()));
    ASSERT_TRUE(atClient.has_binary());
    EXPECT_EQ(atClient.binary().data(), "\x01\x02\x03\x04");
    // Each message keeps its own unknown set: field 15 stays on the outer message and field 9 on
    // the binary payload, rather than being merged or moved.
    const auto& outer = atClient.GetReflection()->GetUnknownFields(atClient);
    const auto& inner = atClient.binary().GetReflection()->GetUnknownFields(atClient.binary());
    ASSERT_EQ(outer.field_count(), 1);
    EXPECT_EQ(outer.field(0).number(), 15);
    EXPECT_EQ(outer.field(0).varint(), 42u);
    ASSERT_EQ(inner.field_count(), 1);
    EXPECT_EQ(inner.field(0).number(), 9);
    EXPECT_EQ(inner.field(0).varint(), 7u);
}

}  // namespace
}  // namespace orvela::devserver
