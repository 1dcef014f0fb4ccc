// The command line's FILEs as the list of files to play.
#include "show/music_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Whether the file can be opened for reading; a pipe is not waited on.
bool Readable(const std::string& path, std::string* error) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would block here.
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (descriptor < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    close(descriptor);
    return true;
}

// The folder's music files, in name order.
bool AddFolder(const std::string& folder, IsMusicFile isMusic, std::vector<std::string>* files,
               std::string* error) {
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) {
        *error = folder + ": " + std::strerror(errno);
        return false;
    }
    // An empty folder name can't reach back(), since opendir fails on it. Both "songs" and
    // "songs/" give "songs/a.xm".
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    std::vector<std::string> names;
    while (const dirent* entry = readdir(directory)) {
        // The leading dot test also drops the entries "." and "..".
        if (entry->d_name[0] != '.') {
            names.emplace_back(entry->d_name);
        }
    }
    closedir(directory);
    std::sort(names.begin(), names.end());
    // The list may already hold files from earlier FILEs, so an empty folder shows as no growth,
    // not as an empty list.
    const std::size_t before = files->size();
    for (const std::string& name : names) {
        const std::string path = prefix + name;
        struct stat info;
        // stat follows links, so a link to a regular file counts, while a dangling one is skipped
        // without an error. The type is tested first, so isMusic is never handed a subfolder or a
        // pipe.
        if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && isMusic(path)) {
            files->push_back(path);
        }
    }
    if (files->size() == before) {
        *error = folder + ": no music file in this folder";
        return false;
    }
    return true;
}

}  // namespace

bool ResolveMusicFiles(const std::vector<std::string>& names, IsMusicFile isMusic,
                       std::vector<std::string>* files, std::string* error) {
    // Collected apart, so a failure at a later name leaves *files untouched.
    std::vector<std::string> resolved;
    for (const std::string& name : names) {
        struct stat info;
        if (stat(name.c_str(), &info) != 0) {
            *error = name + ": " + std::strerror(errno);
            return false;
        }
        if (S_ISDIR(info.st_mode)) {
            if (!AddFolder(name, isMusic, &resolved, error)) {
                return false;
            }
        } else if (Readable(name, error)) {
            // isMusic isn't asked about a file named directly; a file named twice is listed twice.
            resolved.push_back(name);
        } else {
            return false;
        }
    }
    *files = std::move(resolved);
    return true;
}
