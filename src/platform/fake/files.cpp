#include "platform/fake/files.hpp"

#include <algorithm>

#include "platform/dos/ascii.hpp"
#include "platform/common/handle_table.hpp"

namespace tw::platform {

FakeFiles::FakeFiles() { directory_set_.insert("C:"); }

std::string FakeFiles::canonical(std::string_view path) {
    std::string key(path);
    for (char& c : key) {
        if (c == '/') c = '\\';
        c = ascii_upper(c);
    }
    while (key.size() > 2 && key.back() == '\\') key.pop_back();
    return key;
}

bool FakeFiles::is_device(std::string_view key) {
    std::string_view last = key.substr(key.rfind('\\') + 1);
    std::string_view base = last.substr(0, last.find('.'));
    for (std::string_view device : {"NUL", "CON", "AUX", "PRN", "CLOCK$", "COM1", "COM2", "COM3", "COM4", "LPT1",
                                    "LPT2", "LPT3"})
        if (base == device) return true;
    return false;
}

void FakeFiles::add_directory(std::string_view path) { directory_set_.insert(canonical(path)); }

void FakeFiles::put_file(std::string_view path, std::string_view bytes, bool read_only) {
    Node& node = nodes_[canonical(path)];
    node.bytes = std::string(bytes);
    node.read_only = read_only;
    node.written = ++changes_;
    if (node.id == 0) node.id = next_id_++;
}

bool FakeFiles::exists(std::string_view path) const { return nodes_.contains(canonical(path)); }

std::string FakeFiles::content(std::string_view path) const {
    auto node = nodes_.find(canonical(path));
    return node == nodes_.end() ? std::string{} : node->second.bytes;
}

void FakeFiles::remove(std::string_view path) { nodes_.erase(canonical(path)); }

std::uint16_t FakeFiles::check_path(const std::string& key) const {
    if (key.size() < 2 || key[1] != ':' || !directories.contains(key[0])) return dos_error::path_not_found;
    std::size_t slash = key.rfind('\\');
    std::string parent = slash == std::string::npos ? key.substr(0, 2) : key.substr(0, slash);
    if (parent.size() == 3 && parent[2] == '\\') parent.resize(2);
    if (parent.size() > 2 && !directory_set_.contains(parent)) return dos_error::path_not_found;
    return 0;
}

namespace {

// The fake's failures name no place, where a disk's name a block device.
ExtendedError fake_error(std::uint16_t code) {
    return {code, error_class::out_of_resource, suggested_action::abort_after_cleanup, error_locus::unknown};
}

}  // namespace

bool FakeFiles::scripted(std::deque<Fault>& faults, Answer& answer) {
    if (faults.empty()) return false;
    Fault fault = faults.front();
    faults.pop_front();
    if (fault.error == 0 && fault.critical == Critical::none) return false;
    answer.error = fault.error;
    answer.critical = fault.critical;
    last_error_ = fake_error(fault.extended ? fault.extended : fault.error);
    return true;
}

ValueAnswer<FileHandle> FakeFiles::new_handle(Open open) {
    if (open_handles() >= handle_limit) {
        ValueAnswer<FileHandle> answer;
        answer.error = dos_error::too_many_open_files;
        last_error_ = fake_error(answer.error);
        return answer;
    }
    open.used = true;
    return add_entry(std::move(open));
}

ValueAnswer<FileHandle> FakeFiles::open(std::string_view path, Access access) {
    std::string key = canonical(path);
    calls.push_back("open " + key);
    ValueAnswer<FileHandle> answer;
    if (scripted(open_faults, answer)) return answer;
    if (std::uint16_t error = check_path(key)) {
        answer.error = error;
    } else if (is_device(key)) {
        return new_handle(Open{false, {}, 0, device_info::character_device});
    } else if (directory_set_.contains(key)) {
        answer.error = dos_error::access_denied;
    } else if (auto node = nodes_.find(key); node == nodes_.end()) {
        answer.error = dos_error::file_not_found;
    } else if (access != Access::read && node->second.read_only) {
        answer.error = dos_error::access_denied;
    } else {
        return new_handle(Open{false, key, 0, 0});
    }
    last_error_ = fake_error(answer.error);
    return answer;
}

ValueAnswer<FileHandle> FakeFiles::create_new(std::string_view path) {
    std::string key = canonical(path);
    calls.push_back("create new " + key);
    ValueAnswer<FileHandle> answer;
    if (scripted(create_faults, answer)) return answer;
    if (std::uint16_t error = check_path(key)) {
        answer.error = error;
    } else if (is_device(key)) {
        return new_handle(Open{false, {}, 0, device_info::character_device});
    } else if (nodes_.contains(key) || directory_set_.contains(key)) {
        answer.error = dos_error::file_exists;
    } else {
        ValueAnswer<FileHandle> opened = new_handle(Open{false, key, 0, 0});
        if (opened.ok()) put_file(key, {});
        return opened;
    }
    last_error_ = fake_error(answer.error);
    return answer;
}

Answer FakeFiles::commit(std::string_view path) {
    std::string key = canonical(path);
    calls.push_back("commit " + key);
    Answer answer;
    if (scripted(commit_faults, answer)) return answer;
    if (std::uint16_t error = check_path(key)) answer.error = error;
    else if (!is_device(key) && !nodes_.contains(key)) answer.error = dos_error::file_not_found;
    return answer;
}

ValueAnswer<std::uint16_t> FakeFiles::read(FileHandle handle, std::span<std::uint8_t> bytes) {
    ValueAnswer<std::uint16_t> answer;
    if (scripted(read_faults, answer)) return answer;
    Open* open = open_of(handle);
    if (!open) {
        answer.error = dos_error::invalid_handle;
        return answer;
    }
    if (open->key.empty()) return answer;
    const std::string& data = nodes_[open->key].bytes;
    std::size_t available = open->position < data.size() ? data.size() - open->position : 0;
    std::size_t count = std::min(available, bytes.size());
    std::copy_n(data.begin() + open->position, count, bytes.begin());
    open->position += static_cast<std::uint32_t>(count);
    answer.value = static_cast<std::uint16_t>(count);
    return answer;
}

ValueAnswer<std::uint16_t> FakeFiles::write(FileHandle handle, std::span<const std::uint8_t> bytes) {
    ValueAnswer<std::uint16_t> answer;
    calls.push_back("write " + std::to_string(bytes.size()));
    if (scripted(write_faults, answer)) return answer;
    Open* open = open_of(handle);
    if (!open) {
        answer.error = dos_error::invalid_handle;
        return answer;
    }
    std::size_t count = bytes.size();
    if (count > 0 && short_write) {
        count = std::min<std::size_t>(count, *short_write);
        short_write.reset();
    }
    answer.value = static_cast<std::uint16_t>(count);
    if (open->key.empty()) return answer;
    nodes_[open->key].written = ++changes_;
    std::string& data = nodes_[open->key].bytes;
    if (bytes.empty()) {
        data.resize(open->position);
        return answer;
    }
    if (data.size() < open->position + count) data.resize(open->position + count);
    std::copy_n(bytes.begin(), count, data.begin() + open->position);
    open->position += static_cast<std::uint32_t>(count);
    return answer;
}

ValueAnswer<std::uint32_t> FakeFiles::seek(FileHandle handle, Origin origin, std::int32_t offset) {
    ValueAnswer<std::uint32_t> answer;
    if (scripted(seek_faults, answer)) return answer;
    Open* open = open_of(handle);
    if (!open) {
        answer.error = dos_error::invalid_handle;
        return answer;
    }
    if (open->key.empty()) return answer;
    std::int64_t base = origin == Origin::start     ? 0
                        : origin == Origin::current ? std::int64_t{open->position}
                                                    : static_cast<std::int64_t>(nodes_[open->key].bytes.size());
    open->position = static_cast<std::uint32_t>(base + offset);
    answer.value = open->position;
    return answer;
}

Answer FakeFiles::close(FileHandle handle) {
    Answer answer;
    calls.push_back("close");
    bool failed = scripted(close_faults, answer);
    // DOS frees the handle also when it reports a failure.
    if (Open* open = open_of(handle)) {
        *open = Open{};
    } else if (!failed) {
        answer.error = dos_error::invalid_handle;
    }
    return answer;
}

Answer FakeFiles::delete_file(std::string_view path) {
    std::string key = canonical(path);
    calls.push_back("delete " + key);
    Answer answer;
    if (scripted(delete_faults, answer)) return answer;
    if (std::uint16_t error = check_path(key)) {
        answer.error = error;
    } else if (is_device(key) || directory_set_.contains(key)) {
        answer.error = dos_error::access_denied;
    } else if (auto node = nodes_.find(key); node == nodes_.end()) {
        answer.error = dos_error::file_not_found;
    } else if (node->second.read_only) {
        answer.error = dos_error::access_denied;
    } else {
        nodes_.erase(node);
        return answer;
    }
    last_error_ = fake_error(answer.error);
    return answer;
}

ValueAnswer<std::uint16_t> FakeFiles::device_information(FileHandle handle) {
    ValueAnswer<std::uint16_t> answer;
    Open* open = open_of(handle);
    if (!open) {
        answer.error = dos_error::invalid_handle;
        return answer;
    }
    answer.value = open->key.empty() ? open->device_bits : std::uint16_t{2};
    return answer;
}

Answer FakeFiles::set_device_information(FileHandle handle, std::uint16_t information) {
    Answer answer;
    Open* open = open_of(handle);
    if (!open || open->key.size() || (information & 0xFF00)) {
        answer.error = open ? dos_error::invalid_function : dos_error::invalid_handle;
        return answer;
    }
    open->device_bits = information;
    return answer;
}

ValueAnswer<std::string> FakeFiles::current_directory(std::uint8_t drive_number) {
    ValueAnswer<std::string> answer;
    char letter = static_cast<char>('A' + (drive_number == 0 ? drive : drive_number - 1));
    auto found = directories.find(letter);
    if (found == directories.end()) {
        answer.error = dos_error::invalid_drive;
        return answer;
    }
    answer.value = found->second;
    return answer;
}

ValueAnswer<FileIdentity> FakeFiles::identify(std::string_view path) {
    ValueAnswer<FileIdentity> answer;
    std::string key = canonical(path);
    if (std::uint16_t error = check_path(key)) {
        answer.error = error;
    } else if (auto node = nodes_.find(key); node == nodes_.end() || is_device(key)) {
        answer.error = dos_error::file_not_found;
    } else {
        answer.value = {1, node->second.id};
    }
    return answer;
}

std::optional<FileIdentity> FakeFiles::identify(FileHandle handle) {
    Open* open = open_of(handle);
    if (!open || open->key.empty()) return std::nullopt;
    return FileIdentity{1, nodes_[open->key].id};
}

ValueAnswer<std::optional<FileState>> FakeFiles::state(FileHandle handle) {
    ValueAnswer<std::optional<FileState>> answer;
    if (scripted(state_faults, answer)) return answer;
    Open* open = open_of(handle);
    if (!open) {
        answer.error = dos_error::invalid_handle;
        return answer;
    }
    if (open->key.empty()) return answer;
    const Node& node = nodes_[open->key];
    answer.value = FileState{{1, node.id}, node.bytes.size(), node.written, node.written};
    return answer;
}

}  // namespace tw::platform
