/*
 * Keeps rating value lists bound to an XML-backed storage: the loader holds a file name and points
 * the storage at it, and the manager keeps one values type per line code in its keyed list.
 */
#include "ratingmodel/kvyValuesObj.h"

#include "foundation/GenRoutines.h"
#include "foundation/kvyDataStorage.h"

TkvyValuesLoader::TkvyValuesLoader() : FStorage(std::make_unique<TkvyDataStorage>()) {
    FStorage->SetStorageType(dstXML);
}

TkvyValuesLoader::~TkvyValuesLoader() = default;

void TkvyValuesLoader::SetFileName(const std::string& Name) {
    if (SameText(Name, FFileName)) return;
    FFileName = Name;
    FStorage->SetStorageName(Name);
}

TkvyValuesManager::TkvyValuesManager(const std::string& FileName) { FLoader.SetFileName(FileName); }

TkvyValuesType* TkvyValuesManager::AddValuesType(int32_t Line, const std::string& NodePath) {
    auto type = std::make_unique<TkvyValuesType>(Line, NodePath);
    Add(type.get());
    return type.release();
}
