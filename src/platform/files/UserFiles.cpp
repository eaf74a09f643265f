#include "platform/files/UserFiles.h"

#include "platform/files/ModulePath.h"

std::string ModuleFileToRead(std::string_view extension, UserFolder folder)
{
    return UserFileToRead(ModuleFileName(), extension, folder);
}

std::string ModuleFileToWrite(std::string_view extension, UserFolder folder)
{
    return UserFileToWrite(ModuleFileName(), extension, folder);
}

void PrepareModuleFile(std::string_view extension, UserFolder folder)
{
    PrepareUserFile(ModuleFileName(), extension, folder);
}
