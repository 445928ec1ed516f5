/*
 * Gives the path of the archive store file in the program's data folder.
 */
#include "store/store_service.h"

#include "frame/app_folders.h"

namespace Zelmar::Store {

std::string ArchiveStorePath() {
    return DataFolder() + "archive.db";
}

}  // namespace Zelmar::Store
