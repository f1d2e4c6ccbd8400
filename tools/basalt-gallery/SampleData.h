#pragma once

class TDataSource;
class TMemDataSet;

// The sample data of the gallery's pages: payment documents with a number, a date, a sum, a
// recipient and a state, the number being required. One set for the whole program, so that every
// page bound to it shows the same current record.
struct GallerySample
{
    TMemDataSet *Documents;
    TDataSource *DocumentsSource;
};

GallerySample &SampleData();
