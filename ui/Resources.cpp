/*
 * Looks up a data resource by name through the widget set and turns a failed lookup into an
 * Exception, whose wording separates an absent resource from one that cannot be read.
 */
#include "ui/Resources.h"

#include "ui/Exception.h"
#include "ui/Peer.h"

namespace {

constexpr DWORD ErrorResourceTypeNotFound = 1813;
constexpr DWORD ErrorResourceNameNotFound = 1814;

}  // namespace

TResourceData ProgramDataResource(const std::string& name)
{
    TResourceData data;
    DWORD error = 0;
    if (WidgetSet().FindDataResource(name, data, error)) return data;
    bool missing = error == ErrorResourceTypeNotFound || error == ErrorResourceNameNotFound;
    throw Exception("Resource " + name + (missing ? " not found" : " cannot be read") + " (error " +
                    std::to_string(error) + ")");
}
