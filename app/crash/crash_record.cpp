/*
 * Parses the crash record left by the crash handler and builds the event it stands for. parse
 * reads the magic line, then either a signal block or an exception block, an optional JSON context
 * field and optional backtrace lines, which parseFrame turns into frames. crashEvent fills an
 * exception event from the record, drops the frames below the faulting pc and names frames that
 * lack a symbol through symbolAt, which reads each ELF file's function symbols once per process
 * and caches them.
 */
#include "app/crash/crash_record.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <cxxabi.h>
#include <elf.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace orvela::crash {

namespace {

QString demangle(const QByteArray& name) {
    int status = 0;
    // A status other than 0, such as for a plain C name like "main", falls back to the name as
    // given; freeing a null result does nothing.
    char* demangled = abi::__cxa_demangle(name.constData(), nullptr, nullptr, &status);
    QString text = QString::fromUtf8(status == 0 && demangled ? demangled : name.constData());
    std::free(demangled);
    return text;
}

// "<name> <value>\n" at `pos`.
std::optional<QByteArray> line(const QByteArray& bytes, qsizetype& pos, const QByteArray& name) {
    // pos moves past the line only on a match, so a caller can try another name at the same place;
    // "signal 11\n" yields "11".
    const QByteArray prefix = name + ' ';
    if (bytes.mid(pos, prefix.size()) != prefix)
        return std::nullopt;
    const qsizetype lineEnd = bytes.indexOf('\n', pos);
    if (lineEnd < 0)
        return std::nullopt;
    QByteArray value = bytes.mid(pos + prefix.size(), lineEnd - pos - prefix.size());
    pos = lineEnd + 1;
    return value;
}

// Reads "<name> <length>\n<bytes>\n" at `pos`.
std::optional<QByteArray> field(const QByteArray& bytes, qsizetype& pos, const QByteArray& name) {
    // Works on a copy of pos so that a failed read leaves the caller's position untouched.
    qsizetype at = pos;
    const std::optional<QByteArray> header = line(bytes, at, name);
    if (!header)
        return std::nullopt;
    bool ok = false;
    const qsizetype length = header->toLongLong(&ok);
    // The length may not exceed the bytes left, so mid() below never reads past the end; the
    // newline after the value is optional.
    if (!ok || length < 0 || length > bytes.size() - at)
        return std::nullopt;
    QByteArray value = bytes.mid(at, length);
    pos = at + length;
    if (pos < bytes.size() && bytes[pos] == '\n')
        ++pos;
    return value;
}

// "0x1f" gives 31 and "11" gives 11; anything unparsable gives 0, which callers treat as absent.
quint64 number(const QByteArray& text) {
    bool ok = false;
    const quint64 value =
        text.startsWith("0x") ? text.mid(2).toULongLong(&ok, 16) : text.toULongLong(&ok, 10);
    return ok ? value : 0;
}

// One line of backtrace_symbols_fd: "module(symbol+0xoff)[0xaddr]", "module(+0xoff)[0xaddr]" or
// "module[0xaddr]" (a space before "[" is taken too).
std::optional<CrashFrame> parseFrame(const QByteArray& text) {
    // The greedy (.*) lets the module path itself contain parentheses, because only the last
    // parenthesised group before the address is taken.
    static const QRegularExpression withParts(QStringLiteral("^(.*)\\(([^()]*)\\) ?\\[(0x[0-9a-fA-F]+)\\]$"));
    static const QRegularExpression bare(QStringLiteral("^(.*?) ?\\[(0x[0-9a-fA-F]+)\\]$"));
    const QString s = QString::fromUtf8(text);
    CrashFrame frame;
    if (const auto m = withParts.match(s); m.hasMatch()) {
        frame.module = m.captured(1);
        const QString inner = m.captured(2);
        // The last '+' splits symbol from offset: "libfoo.so(_ZN3fooEv+0x1a) [0x7f00]" gives
        // symbol "_ZN3fooEv", offset 0x1a and address 0x7f00, while "(+0x1a)" leaves the symbol
        // empty.
        const qsizetype plus = inner.lastIndexOf(QLatin1Char('+'));
        frame.symbol = plus < 0 ? inner : inner.left(plus);
        frame.offset = plus < 0 ? 0 : number(inner.mid(plus + 1).toLatin1());
        frame.address = number(m.captured(3).toLatin1());
        return frame;
    }
    if (const auto m = bare.match(s); m.hasMatch()) {
        frame.module = m.captured(1);
        frame.address = number(m.captured(2).toLatin1());
        return frame;
    }
    return std::nullopt;
}

// The function symbols of one ELF file, by start offset: (size, name).
using SymbolTable = std::map<quint64, std::pair<quint64, QByteArray>>;

SymbolTable readSymbols(const QString& path) {
    SymbolTable table;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return table;
    const qint64 size = file.size();
    // The mapping belongs to file and ends when the function returns, so names are copied into
    // QByteArray before then.
    const uchar* data = file.map(0, size);
    if (!data || size < qint64(sizeof(Elf64_Ehdr)))
        return table;
    // Compares by subtraction so that offset + length cannot overflow for values read from the
    // file.
    const auto inFile = [size](quint64 offset, quint64 length) {
        return offset <= quint64(size) && length <= quint64(size) - offset;
    };
    Elf64_Ehdr header;
    std::memcpy(&header, data, sizeof header);
    // Only 64-bit ELF with the expected section header size is read; any other file yields an
    // empty table.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shentsize != sizeof(Elf64_Shdr) ||
        !inFile(header.e_shoff, quint64(header.e_shnum) * sizeof(Elf64_Shdr)))
        return table;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), data + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
    // The full table when the file has one, else the dynamic one.
    for (const Elf64_Word wanted : {Elf64_Word(SHT_SYMTAB), Elf64_Word(SHT_DYNSYM)}) {
        for (const Elf64_Shdr& section : sections) {
            // A section is skipped when its string table index, entry size or extent does not fit
            // the file.
            if (section.sh_type != wanted || section.sh_link >= sections.size() ||
                section.sh_entsize != sizeof(Elf64_Sym) || !inFile(section.sh_offset, section.sh_size))
                continue;
            const Elf64_Shdr& strings = sections[section.sh_link];
            if (!inFile(strings.sh_offset, strings.sh_size))
                continue;
            const char* names = reinterpret_cast<const char*>(data + strings.sh_offset);
            for (quint64 at = 0; at + sizeof(Elf64_Sym) <= section.sh_size; at += sizeof(Elf64_Sym)) {
                Elf64_Sym symbol;
                std::memcpy(&symbol, data + section.sh_offset + at, sizeof symbol);
                // Keeps only functions with a nonzero address whose name starts inside the string
                // table; strnlen stops at the table's end if no terminator follows.
                if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_value == 0 ||
                    symbol.st_name >= strings.sh_size)
                    continue;
                const char* name = names + symbol.st_name;
                const size_t length = strnlen(name, size_t(strings.sh_size - symbol.st_name));
                // A second symbol at the same address replaces the first.
                table[symbol.st_value] = {symbol.st_size, QByteArray(name, qsizetype(length))};
            }
        }
        if (!table.empty())
            break;
    }
    return table;
}

}  // namespace

QString signalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return QStringLiteral("SIGSEGV");
        case SIGABRT:
            return QStringLiteral("SIGABRT");
        case SIGBUS:
            return QStringLiteral("SIGBUS");
        case SIGFPE:
            return QStringLiteral("SIGFPE");
        case SIGILL:
            return QStringLiteral("SIGILL");
        default:
            return QStringLiteral("signal %1").arg(signal);
    }
}

QString symbolAt(const QString& module, quint64 offset) {
    // A module whose symbols cannot be read is cached as an empty table, so its file is opened at
    // most once per process.
    static QHash<QString, SymbolTable> cache;
    auto it = cache.find(module);
    if (it == cache.end())
        it = cache.insert(module, readSymbols(module));
    const SymbolTable& table = *it;
    // upper_bound gives the first start above offset, and its predecessor the last start at or
    // below it. With {0x100: (0x40, "f")}, offset 0x120 gives "f", while 0x150 gives empty because
    // it lies past 0x140; a symbol of size 0 covers everything up to the next one.
    auto next = table.upper_bound(offset);
    if (next == table.begin())
        return {};
    const auto& [start, entry] = *std::prev(next);
    const auto& [length, name] = entry;
    if (length != 0 && offset >= start + length)
        return {};
    return demangle(name);
}

std::optional<CrashRecord> CrashRecord::parse(const QByteArray& bytes) {
    const QByteArray magic = "orvela-crash-record 1\n";
    if (!bytes.startsWith(magic))
        return std::nullopt;
    CrashRecord record;
    qsizetype pos = magic.size();
    // The order must be signal, then address, then pc; a missing address or pc reads as 0 without
    // moving pos.
    if (const auto signal = line(bytes, pos, "signal")) {
        record.signal = int(number(*signal));
        record.faultAddress = number(line(bytes, pos, "address").value_or("0"));
        record.pc = number(line(bytes, pos, "pc").value_or("0"));
        // 0 marks an exception record, so a signal line of 0 or garbage is refused.
        if (record.signal <= 0)
            return std::nullopt;
    } else if (bytes.mid(pos, 10) == "exception\n") {
        pos += 10;
        const auto type = field(bytes, pos, "type");
        const auto message = field(bytes, pos, "message");
        if (!type || !message)
            return std::nullopt;
        record.exceptionType = QString::fromUtf8(*type);
        record.exceptionMessage = QString::fromUtf8(*message);
    } else {
        return std::nullopt;
    }
    if (const auto context = field(bytes, pos, "context")) {
        // Context that is not valid JSON, or not an object, is left null rather than failing the
        // record.
        const Json json = Json::parse(context->constBegin(), context->constEnd(), nullptr, false);
        if (json.is_object())
            record.context = json;
    }
    if (bytes.mid(pos, 7) == "frames\n") {
        pos += 7;
        // Every remaining line is tried, and lines that match neither frame form, including the
        // empty one after the last newline, are skipped.
        for (const QByteArray& text : bytes.mid(pos).split('\n')) {
            if (const auto frame = parseFrame(text))
                record.frames.push_back(*frame);
        }
    }
    return record;
}

Json crashEvent(const CrashRecord& record, const QDateTime& time) {
    Scope scope;
    const Json& context = record.context;
    // Yields an empty string for a missing key, a non-string value or a context that is not an
    // object.
    const auto text = [&context](const char* key) {
        const auto it = context.is_object() ? context.find(key) : context.end();
        return it != context.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                      : QString();
    };
    scope.release = text("release");
    scope.environment = text("environment");
    const bool isSignal = record.signal != 0;
    QString type = record.exceptionType;
    QString value = record.exceptionMessage;
    if (isSignal) {
        type = signalName(record.signal);
        value = QStringLiteral("%1 at 0x%2")
                    .arg(QString::fromLatin1(strsignal(record.signal)))
                    .arg(record.faultAddress, 0, 16);
    }
    Json event = exceptionEvent(scope, type, value,
                                isSignal ? QStringLiteral("signalhandler") : QStringLiteral("terminate"),
                                /*handled=*/false, time);
    if (context.is_object()) {
        if (const auto user = context.find("user"); user != context.end() && user->is_object())
            event["user"] = *user;
        if (const auto crumbs = context.find("breadcrumbs"); crumbs != context.end() && crumbs->is_object())
            event["breadcrumbs"] = *crumbs;
    }
    Json& exception = event["exception"]["values"][0];
    if (isSignal)
        exception["mechanism"]["meta"] = {
            {"signal", {{"number", record.signal}, {"name", signalName(record.signal).toStdString()}}}};

    // The frames below the failing instruction are the handler's own.
    size_t first = 0;
    // When no frame's address equals pc, first stays 0 and every frame is kept.
    if (record.pc != 0) {
        for (size_t i = 0; i < record.frames.size(); ++i) {
            if (record.frames[i].address == record.pc) {
                first = i;
                break;
            }
        }
    }
    Json frames = Json::array();
    // Walks from the last frame down to first inclusive, since frames are stored innermost first
    // and the event lists the outermost first.
    for (size_t i = record.frames.size(); i > first; --i) {  // outermost first
        const CrashFrame& frame = record.frames[i - 1];
        // Other frames hold return addresses, one past their call, which may end the function.
        const quint64 within = i - 1 == first || frame.offset == 0 ? frame.offset : frame.offset - 1;
        QString function =
            frame.symbol.isEmpty() ? symbolAt(frame.module, within) : demangle(frame.symbol.toUtf8());
        Json out = {{"instruction_addr", QStringLiteral("0x%1").arg(frame.address, 0, 16).toStdString()},
                    {"package", frame.module.toStdString()}};
        if (!function.isEmpty())
            out["function"] = function.toStdString();
        frames.push_back(std::move(out));
    }
    exception["stacktrace"] = {{"frames", std::move(frames)}};
    return event;
}

}  // namespace orvela::crash
