#pragma once

#include <libxml/globals.h>

// Counts the libxml2 nodes alive in the process while it exists, through libxml2's node
// registration hooks, so that a test can bound how many nodes its documents keep. Counting starts
// at 0 when it is made; one counter at a time. The test links LibXml2::LibXml2.
class XmlNodeCounter
{
public:
    XmlNodeCounter()
    {
        Count() = 0;
        xmlRegisterNodeDefault(Created);
        xmlDeregisterNodeDefault(Freed);
    }
    ~XmlNodeCounter()
    {
        xmlRegisterNodeDefault(nullptr);
        xmlDeregisterNodeDefault(nullptr);
    }
    XmlNodeCounter(const XmlNodeCounter &) = delete;
    XmlNodeCounter &operator=(const XmlNodeCounter &) = delete;

    int Live() const { return Count(); }

private:
    static int &Count()
    {
        static int count = 0;
        return count;
    }
    static void Created(xmlNodePtr) { ++Count(); }
    static void Freed(xmlNodePtr) { --Count(); }
};
