#pragma once
// The rating value lists bound to the rating definition file: one values type per line of
// business, each with the node path of its values in the file.
#include <memory>
#include <string>
#include <vector>

#include "foundation/Sortlist.h"

class TkvyDataStorage;

class TkvyValuesType : public TKeyItem {
public:
    TkvyValuesType(int32_t Line, const std::string& NodePath) : TKeyItem(Line), FNodePath(NodePath) {}
    const std::string& NodePath() const { return FNodePath; }
    std::vector<std::string>& Values() { return FValues; }

private:
    std::string FNodePath;
    std::vector<std::string> FValues;
};

class TkvyValuesLoader {
public:
    TkvyValuesLoader();
    ~TkvyValuesLoader();
    TkvyValuesLoader(const TkvyValuesLoader&) = delete;
    TkvyValuesLoader& operator=(const TkvyValuesLoader&) = delete;

    const std::string& FileName() const { return FFileName; }
    // A name that differs ignoring case is stored and the storage pointed at it.
    void SetFileName(const std::string& Name);
    TkvyDataStorage& Storage() { return *FStorage; }

private:
    std::string FFileName;
    std::unique_ptr<TkvyDataStorage> FStorage;
};

class TkvyValuesManager : public TKeyItemsList {
public:
    explicit TkvyValuesManager(const std::string& FileName);

    // Adds a values type keyed by the line code.
    TkvyValuesType* AddValuesType(int32_t Line, const std::string& NodePath);
    TkvyValuesType* GetValuesType(int32_t Line) const { return static_cast<TkvyValuesType*>(GetByKey(Line)); }
    TkvyValuesLoader& Loader() { return FLoader; }

private:
    TkvyValuesLoader FLoader;
};
