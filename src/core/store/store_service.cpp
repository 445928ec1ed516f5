#include "store/store_service.h"

#include "frame/ini_file.h"

namespace Zelmar::Store {

std::string ArchiveStorePath() {
    return ExeFolder() + "archive.db";
}

}  // namespace Zelmar::Store
