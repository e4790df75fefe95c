#include "tavit/zip/ZipArchive.h"

#include <zip.h>

#include <vector>

namespace tavit::platform::zip {

namespace {

ZipError errorOf(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    ZipError result(code, zip_error_strerror(&error));
    zip_error_fini(&error);
    return result;
}

ZipError errorOf(zip_error_t* error) {
    return ZipError(zip_error_code_zip(error), zip_error_strerror(error));
}

struct FileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

struct ZipArchive::Handle {
    zip_t* archive = nullptr;
    ~Handle() {
        if (archive != nullptr) {
            // Read-only: nothing to write back, so discard rather than close.
            zip_discard(archive);
        }
    }
};

ZipArchive ZipArchive::open_for_reading(const std::filesystem::path& path) {
    int code = ZIP_ER_OK;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (archive == nullptr) {
        throw errorOf(code);
    }
    auto handle = std::make_unique<Handle>();
    handle->archive = archive;
    return ZipArchive(std::move(handle));
}

ZipArchive::ZipArchive(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

bool ZipArchive::contains(const std::string& name) const {
    return zip_name_locate(handle_->archive, name.c_str(), 0) >= 0;
}

void ZipArchive::extract(const std::string& name, std::size_t block_size,
                         const BlockConsumer& consumer) const {
    const zip_int64_t index = zip_name_locate(handle_->archive, name.c_str(), 0);
    if (index < 0) {
        throw errorOf(ZIP_ER_NOENT);
    }
    std::unique_ptr<zip_file_t, FileClose> file(zip_fopen_index(handle_->archive, index, 0));
    if (!file) {
        throw errorOf(zip_get_error(handle_->archive));
    }
    std::vector<std::byte> buffer(block_size == 0 ? 1 : block_size);
    while (true) {
        // libzip checks the CRC-32 when the last byte has been read: the read that would go past the end
        // fails with ZIP_ER_CRC then.
        const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
        if (n < 0) {
            throw errorOf(zip_file_get_error(file.get()));
        }
        if (n == 0) {
            return;
        }
        consumer(std::span<const std::byte>(buffer.data(), static_cast<std::size_t>(n)));
    }
}

}  // namespace tavit::platform::zip
