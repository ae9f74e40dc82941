// Build-time generator of the UI's message classes. It reads the descriptor set that protoc
// made of the engine's schema files, applies the UI's table differences, and writes
//   <out>/ondrel_glint/messages/ondrel_descriptor_set.cpp   the patched set, as bytes
//   <out>/ondrel_glint/messages/<folder>/<stem>_messages.h  one class per message
//   <out>/ondrel_glint/messages/<folder>/<stem>_enums.h     one class per enumeration
// for the messages reachable from the three the UI parses (the I/O statistics of a pipeline
// node, the PAT and the PMT) and the enumerations their fields use.
//
//   ondrel_message_gen <descriptor set> <output folder>
#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include "ondrel_glint/messages/ondrel_json_name.h"

namespace pb = google::protobuf;

namespace {

const char* const kRoots[] = {"zvmaf.iostats.proto.IOStats", "zvmaf.media.proto.PAT", "zvmaf.media.proto.PMT"};

// Enumeration values the UI's tables do not carry.
const std::map<std::string, std::set<std::string>> kMissingValues = {
    {"zvmaf.media.proto.VideoType",
     {"VIDEO_TYPE_EVC", "VIDEO_TYPE_AVS2", "VIDEO_TYPE_AVS3", "VIDEO_TYPE_VVC", "VIDEO_TYPE_IMM5"}},
    {"zvmaf.media.proto.PixelFormat",
     {"PIXEL_FORMAT_YUVA422P12BE", "PIXEL_FORMAT_YUVA422P12LE", "PIXEL_FORMAT_YUVA444P12BE",
      "PIXEL_FORMAT_YUVA444P12LE", "PIXEL_FORMAT_GBRAP14BE",    "PIXEL_FORMAT_GBRAP14LE",
      "PIXEL_FORMAT_Y210BE",        "PIXEL_FORMAT_Y210LE",       "PIXEL_FORMAT_Y212BE",
      "PIXEL_FORMAT_Y212LE",        "PIXEL_FORMAT_VUYA",         "PIXEL_FORMAT_VUYX",
      "PIXEL_FORMAT_XV30BE",        "PIXEL_FORMAT_XV30LE",       "PIXEL_FORMAT_XV36BE",
      "PIXEL_FORMAT_XV36LE",        "PIXEL_FORMAT_P012BE",       "PIXEL_FORMAT_P012LE",
      "PIXEL_FORMAT_P210BE",        "PIXEL_FORMAT_P210LE",       "PIXEL_FORMAT_P212BE",
      "PIXEL_FORMAT_P212LE",        "PIXEL_FORMAT_P216BE",       "PIXEL_FORMAT_P216LE",
      "PIXEL_FORMAT_P410BE",        "PIXEL_FORMAT_P410LE",       "PIXEL_FORMAT_P412BE",
      "PIXEL_FORMAT_P412LE",        "PIXEL_FORMAT_P416BE",       "PIXEL_FORMAT_P416LE",
      "PIXEL_FORMAT_X2RGB10BE",     "PIXEL_FORMAT_X2RGB10LE",    "PIXEL_FORMAT_X2BGR10BE",
      "PIXEL_FORMAT_X2BGR10LE",     "PIXEL_FORMAT_RGBAF16BE",    "PIXEL_FORMAT_RGBAF16LE",
      "PIXEL_FORMAT_RGBF32BE",      "PIXEL_FORMAT_RGBF32LE",     "PIXEL_FORMAT_RGBAF32BE",
      "PIXEL_FORMAT_RGBAF32LE",     "PIXEL_FORMAT_D3D12",        "PIXEL_FORMAT_VULKAN"}},
};

// Fields the UI numbers differently: (message, field) to number.
const std::map<std::pair<std::string, std::string>, int> kRenumbered = {
    {{"zvmaf.kovisrt.proto.ConnectionStats", "pkt_retrans_recv"}, 202},
};

// Names a generated accessor may not take.
const std::set<std::string> kReserved = {
    "alignas", "alignof", "and", "asm", "auto", "bool", "break", "case", "catch", "char", "class", "const",
    "constexpr", "continue", "default", "delete", "do", "double", "else", "enum", "explicit", "export",
    "extern", "false", "float", "for", "friend", "goto", "if", "inline", "int", "long", "mutable",
    "namespace", "new", "noexcept", "not", "nullptr", "operator", "or", "private", "protected", "public",
    "register", "return", "short", "signed", "sizeof", "static", "struct", "switch", "template", "this",
    "throw", "true", "try", "typedef", "typeid", "typename", "union", "unsigned", "using", "virtual", "void",
    "volatile", "while", "xor", "create", "fromJson", "fromJsonText", "rawMessage", "messageDescriptor",
    "hasField", "kFullName"};

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "ondrel_message_gen: %s\n", why.c_str());
  std::exit(1);
}

void PatchEnum(const std::string& fullName, pb::EnumDescriptorProto& e) {
  std::set<int> seen;
  const auto missing = kMissingValues.find(fullName);
  // A missing value takes its number with it, aliases included.
  std::set<int> missingNumbers;
  size_t found = 0;
  for (const auto& value : e.value()) {
    if (missing != kMissingValues.end() && missing->second.count(value.name()) != 0) {
      missingNumbers.insert(value.number());
      ++found;
    }
  }
  if (missing != kMissingValues.end() && found != missing->second.size()) {
    Die("not every missing value of " + fullName + " was found");
  }
  std::vector<pb::EnumValueDescriptorProto> kept;
  for (const auto& value : e.value()) {
    if (missingNumbers.count(value.number()) != 0) continue;
    // The first name of a number is the one carried; its aliases are not.
    if (!seen.insert(value.number()).second) continue;
    kept.push_back(value);
  }
  e.clear_value();
  for (auto& value : kept) *e.add_value() = std::move(value);
  if (e.has_options()) e.mutable_options()->clear_allow_alias();
}

void PatchMessage(const std::string& prefix, pb::DescriptorProto& m) {
  const std::string fullName = prefix + m.name();
  for (auto& field : *m.mutable_field()) {
    auto renumbered = kRenumbered.find({fullName, field.name()});
    if (renumbered != kRenumbered.end()) field.set_number(renumbered->second);
  }
  for (auto& e : *m.mutable_enum_type()) PatchEnum(fullName + "." + e.name(), e);
  for (auto& nested : *m.mutable_nested_type()) PatchMessage(fullName + ".", nested);
}

struct Writer {
  std::ostringstream out;
  template <typename T>
  Writer& operator<<(const T& v) {
    out << v;
    return *this;
  }
};

void WriteFile(const std::string& path, const std::string& text) {
  // Only a changed file is written, so that an unchanged schema rebuilds nothing.
  std::ifstream old(path, std::ios::binary);
  if (old) {
    std::string previous((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    if (previous == text) return;
  }
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) Die("cannot write " + path);
  out << text;
}

// Schema file "media/zvmaf_media.proto": folder "media", stem "zvmaf_media", namespace "media".
struct FileNames {
  std::string folder, stem, ns;
};

FileNames NamesOf(const pb::FileDescriptor* file) {
  std::string name = file->name();
  FileNames n;
  const size_t slash = name.rfind('/');
  n.folder = slash == std::string::npos ? "" : name.substr(0, slash);
  n.stem = name.substr(slash == std::string::npos ? 0 : slash + 1);
  n.stem = n.stem.substr(0, n.stem.rfind('.'));
  n.ns = n.stem.rfind("zvmaf_", 0) == 0 ? n.stem.substr(6) : n.stem;
  return n;
}

std::string LocalName(const std::string& fullName, const pb::FileDescriptor* file) {
  std::string local = fullName.substr(file->package().empty() ? 0 : file->package().size() + 1);
  std::replace(local.begin(), local.end(), '.', '_');
  return local;
}

std::string ClassOf(const pb::Descriptor* m) {
  return "::ondrel_glint::" + NamesOf(m->file()).ns + "::" + LocalName(m->full_name(), m->file());
}
std::string ClassOf(const pb::EnumDescriptor* e) {
  return "::ondrel_glint::" + NamesOf(e->file()).ns + "::" + LocalName(e->full_name(), e->file());
}

std::string HeaderOf(const pb::FileDescriptor* file, const char* kind) {
  FileNames n = NamesOf(file);
  return "ondrel_glint/messages/" + (n.folder.empty() ? "" : n.folder + "/") + n.stem + "_" + kind + ".h";
}

struct Reach {
  std::set<const pb::Descriptor*> messages;
  std::set<const pb::EnumDescriptor*> enums;

  void Visit(const pb::Descriptor* m) {
    if (!messages.insert(m).second) return;
    for (int i = 0; i < m->field_count(); ++i) {
      const pb::FieldDescriptor* f = m->field(i);
      if (f->message_type() != nullptr) Visit(f->message_type());
      if (f->enum_type() != nullptr) enums.insert(f->enum_type());
    }
  }
};

std::vector<const pb::FieldDescriptor*> FieldsInNumberOrder(const pb::Descriptor* m) {
  std::vector<const pb::FieldDescriptor*> fields;
  for (int i = 0; i < m->field_count(); ++i) fields.push_back(m->field(i));
  std::sort(fields.begin(), fields.end(), [](auto* a, auto* b) { return a->number() < b->number(); });
  return fields;
}

std::string AccessorName(const pb::FieldDescriptor* f) {
  std::string name = ondrel_glint::JsonName(f->name());
  if (kReserved.count(name) != 0) name += "_";
  return name;
}

// The C++ type of one value of a field and the base-class getter that reads it.
std::pair<std::string, std::string> ScalarOf(const pb::FieldDescriptor* f) {
  using Cpp = pb::FieldDescriptor::CppType;
  switch (f->cpp_type()) {
    case Cpp::CPPTYPE_BOOL: return {"bool", "Bool"};
    case Cpp::CPPTYPE_INT32: return {"int32_t", "Int32"};
    case Cpp::CPPTYPE_UINT32: return {"uint32_t", "UInt32"};
    case Cpp::CPPTYPE_INT64: return {"int64_t", "Int64"};
    case Cpp::CPPTYPE_UINT64: return {"uint64_t", "UInt64"};
    case Cpp::CPPTYPE_FLOAT:
    case Cpp::CPPTYPE_DOUBLE: return {"double", "Double"};
    case Cpp::CPPTYPE_STRING:
      return f->type() == pb::FieldDescriptor::TYPE_BYTES ? std::make_pair(std::string("QByteArray"), std::string("Bytes"))
                                                           : std::make_pair(std::string("QString"), std::string("String"));
    case Cpp::CPPTYPE_ENUM: return {ClassOf(f->enum_type()), "Enum"};
    case Cpp::CPPTYPE_MESSAGE: return {ClassOf(f->message_type()), "Message"};
  }
  return {"?", "?"};
}

std::string ReturnTypeOf(const pb::FieldDescriptor* f) {
  auto [type, getter] = ScalarOf(f);
  return f->is_repeated() ? "QList<" + type + ">" : type;
}

std::string BodyOf(const pb::FieldDescriptor* f) {
  auto [type, getter] = ScalarOf(f);
  const std::string n = std::to_string(f->number());
  if (f->is_repeated()) {
    if (getter == "Enum") return "return GetRepeatedEnum<" + type + ">(" + n + ");";
    if (getter == "Message") return "return GetRepeatedMessage<" + type + ">(" + n + ");";
    return "return GetRepeated" + getter + "(" + n + ");";
  }
  if (getter == "Enum" || getter == "Message") return "return " + type + "(Get" + getter + "(" + n + "));";
  return "return Get" + getter + "(" + n + ");";
}

void WriteEnums(const pb::FileDescriptor* file, const std::vector<const pb::EnumDescriptor*>& enums,
                const std::string& outRoot) {
  FileNames n = NamesOf(file);
  Writer w;
  w << "// Generated by ondrel_message_gen from " << file->name() << "; do not edit.\n"
    << "// The enumerations of the package " << file->package() << " that the UI's messages use.\n"
    << "#pragma once\n\n#include <cstdint>\n#include <optional>\n\n#include <QList>\n\n"
    << "#include \"ondrel_glint/messages/ondrel_message.h\"\n\n"
    << "namespace ondrel_glint::" << n.ns << " {\n";
  for (const auto* e : enums) {
    const std::string local = LocalName(e->full_name(), file);
    w << "\nclass " << local << " : public ::ondrel_glint::EnumValue {\n public:\n"
      << "  static constexpr const char kFullName[] = \"" << e->full_name() << "\";\n"
      << "  enum Number : int32_t {\n";
    for (int i = 0; i < e->value_count(); ++i) {
      w << "    " << e->value(i)->name() << " = " << e->value(i)->number() << ",\n";
    }
    w << "  };\n\n"
      << "  // The value numbered 0 (the first one when there is none).\n"
      << "  " << local << "() : EnumValue(DefaultOf(kFullName)) {}\n"
      << "  explicit " << local << "(const google::protobuf::EnumValueDescriptor* value) : EnumValue(value) {}\n\n"
      << "  static std::optional<" << local << "> valueOf(int32_t number) {\n"
      << "    const auto* value = ValueOf(kFullName, number);\n"
      << "    if (value == nullptr) return std::nullopt;\n"
      << "    return " << local << "(value);\n  }\n"
      << "  static QList<" << local << "> values() {\n"
      << "    const auto& type = ::ondrel_glint::MessageTypes::Enum(kFullName);\n"
      << "    QList<" << local << "> out;\n"
      << "    for (int i = 0; i < type.value_count(); ++i) out.append(" << local << "(type.value(i)));\n"
      << "    return out;\n  }\n};\n";
  }
  w << "\n}  // namespace ondrel_glint::" << n.ns << "\n";
  WriteFile(outRoot + "/" + HeaderOf(file, "enums"), w.out.str());
}

void WriteMessages(const pb::FileDescriptor* file, const std::vector<const pb::Descriptor*>& messages,
                   const std::set<const pb::FileDescriptor*>& enumFiles, const std::set<const pb::Descriptor*>& reached,
                   const std::string& outRoot) {
  FileNames n = NamesOf(file);
  std::set<std::string> includes;
  if (enumFiles.count(file) != 0) includes.insert(HeaderOf(file, "enums"));
  for (const auto* m : messages) {
    for (int i = 0; i < m->field_count(); ++i) {
      const auto* f = m->field(i);
      if (f->enum_type() != nullptr && f->enum_type()->file() != file) includes.insert(HeaderOf(f->enum_type()->file(), "enums"));
      if (f->message_type() != nullptr && f->message_type()->file() != file) {
        includes.insert(HeaderOf(f->message_type()->file(), "messages"));
      }
    }
  }
  Writer w;
  w << "// Generated by ondrel_message_gen from " << file->name() << "; do not edit.\n"
    << "// Read-only views of the messages of the package " << file->package()
    << " that the UI reads, one accessor per field, named by the field's JSON name.\n"
    << "#pragma once\n\n#include <cstdint>\n#include <string_view>\n\n#include <QByteArray>\n#include <QList>\n#include <QString>\n\n"
    << "#include \"ondrel_glint/messages/ondrel_message.h\"\n";
  for (const auto& include : includes) w << "#include \"" << include << "\"\n";
  w << "\nnamespace ondrel_glint::" << n.ns << " {\n\n";
  for (const auto* m : messages) w << "class " << LocalName(m->full_name(), file) << ";\n";
  for (const auto* m : messages) {
    const std::string local = LocalName(m->full_name(), file);
    w << "\nclass " << local << " : public ::ondrel_glint::MessageView {\n public:\n"
      << "  static constexpr const char kFullName[] = \"" << m->full_name() << "\";\n\n"
      << "  // The shared empty instance.\n"
      << "  " << local << "() : MessageView(kFullName) {}\n"
      << "  // A view of a message of this type.\n"
      << "  explicit " << local << "(std::shared_ptr<const google::protobuf::Message> message) : MessageView(std::move(message)) {}\n\n"
      << "  // A new message with no field set.\n"
      << "  static " << local << " create() { return " << local << "(NewMessage(kFullName)); }\n"
      << "  // Strict merges into a new message; both throw ::ondrel_glint::FormatError.\n"
      << "  static " << local << " fromJson(const rapidjson::Value& json) { return " << local
      << "(ParseMessage(kFullName, json)); }\n"
      << "  static " << local << " fromJsonText(std::string_view text) { return " << local
      << "(ParseMessageText(kFullName, text)); }\n\n";
    for (const auto* f : FieldsInNumberOrder(m)) {
      if (f->message_type() != nullptr && reached.count(f->message_type()) == 0) Die("unreached " + f->full_name());
      w << "  " << ReturnTypeOf(f) << " " << AccessorName(f) << "() const;  // " << f->name() << " = " << f->number()
        << "\n";
    }
    w << "};\n";
  }
  // The bodies come after every class, so that each nested type is complete.
  w << "\n";
  for (const auto* m : messages) {
    const std::string local = LocalName(m->full_name(), file);
    for (const auto* f : FieldsInNumberOrder(m)) {
      w << "inline " << ReturnTypeOf(f) << " " << local << "::" << AccessorName(f) << "() const { " << BodyOf(f)
        << " }\n";
    }
  }
  w << "\n}  // namespace ondrel_glint::" << n.ns << "\n";
  WriteFile(outRoot + "/" + HeaderOf(file, "messages"), w.out.str());
}

void WriteDescriptorSet(const std::string& bytes, const std::string& outRoot) {
  Writer w;
  w << "// Generated by ondrel_message_gen: the UI's patched descriptor set; do not edit.\n"
    << "#include <cstddef>\n\nnamespace ondrel_glint::messages_detail {\n\n"
    << "extern const unsigned char kDescriptorSet[];\nextern const size_t kDescriptorSetSize;\n\n"
    << "const unsigned char kDescriptorSet[] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 20 == 0) w << "\n   ";
    w << " " << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ",";
  }
  w << "\n};\nconst size_t kDescriptorSetSize = " << bytes.size() << ";\n\n}  // namespace ondrel_glint::messages_detail\n";
  WriteFile(outRoot + "/ondrel_glint/messages/ondrel_descriptor_set.cpp", w.out.str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) Die("usage: ondrel_message_gen <descriptor set> <output folder>");
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) Die(std::string("cannot read ") + argv[1]);
  pb::FileDescriptorSet set;
  if (!set.ParseFromIstream(&in)) Die(std::string("not a descriptor set: ") + argv[1]);

  for (auto& file : *set.mutable_file()) {
    const std::string prefix = file.package().empty() ? "" : file.package() + ".";
    for (auto& e : *file.mutable_enum_type()) PatchEnum(prefix + e.name(), e);
    for (auto& m : *file.mutable_message_type()) PatchMessage(prefix, m);
    // The UI reads JSON only; source comments are of no use to it.
    file.clear_source_code_info();
  }

  pb::DescriptorPool pool;
  for (const auto& file : set.file()) {
    if (pool.BuildFile(file) == nullptr) Die("patched schema " + file.name() + " does not build");
  }
  for (const auto& [name, number] : kRenumbered) {
    const auto* m = pool.FindMessageTypeByName(name.first);
    if (m == nullptr || m->FindFieldByName(name.second) == nullptr ||
        m->FindFieldByName(name.second)->number() != number) {
      Die("renumbering of " + name.first + "." + name.second + " failed");
    }
  }

  Reach reach;
  for (const char* root : kRoots) {
    const auto* m = pool.FindMessageTypeByName(root);
    if (m == nullptr) Die(std::string("no message ") + root);
    reach.Visit(m);
  }

  const std::string outRoot = argv[2];
  std::map<const pb::FileDescriptor*, std::vector<const pb::Descriptor*>> messagesByFile;
  std::map<const pb::FileDescriptor*, std::vector<const pb::EnumDescriptor*>> enumsByFile;
  // In schema order within each file.
  for (int i = 0; i < static_cast<int>(set.file_size()); ++i) {
    const pb::FileDescriptor* file = pool.FindFileByName(set.file(i).name());
    std::vector<const pb::Descriptor*> stack;
    for (int j = file->message_type_count() - 1; j >= 0; --j) stack.push_back(file->message_type(j));
    std::vector<const pb::Descriptor*> ordered;
    while (!stack.empty()) {
      const auto* m = stack.back();
      stack.pop_back();
      ordered.push_back(m);
      for (int j = m->nested_type_count() - 1; j >= 0; --j) stack.push_back(m->nested_type(j));
    }
    for (const auto* m : ordered) {
      if (reach.messages.count(m) != 0) messagesByFile[file].push_back(m);
      for (int j = 0; j < m->enum_type_count(); ++j) {
        if (reach.enums.count(m->enum_type(j)) != 0) enumsByFile[file].push_back(m->enum_type(j));
      }
    }
    for (int j = 0; j < file->enum_type_count(); ++j) {
      if (reach.enums.count(file->enum_type(j)) != 0) enumsByFile[file].push_back(file->enum_type(j));
    }
  }
  // Both headers for every file that has something the UI reads, so the set of files is fixed.
  std::set<const pb::FileDescriptor*> files;
  for (const auto& entry : messagesByFile) files.insert(entry.first);
  for (const auto& entry : enumsByFile) files.insert(entry.first);
  for (const auto* file : files) {
    WriteEnums(file, enumsByFile[file], outRoot);
    WriteMessages(file, messagesByFile[file], files, reach.messages, outRoot);
  }

  std::string bytes;
  if (!set.SerializeToString(&bytes)) Die("cannot serialize the patched set");
  WriteDescriptorSet(bytes, outRoot);
  std::printf("ondrel_message_gen: %zu messages, %zu enumerations\n", reach.messages.size(), reach.enums.size());
  return 0;
}
