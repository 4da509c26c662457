// Builds the columns of catalog results: one column from its tag, or the whole list of a
// catalog result in the ODBC or the OLE DB layout.
#ifndef QUARN_DSI_DSIOUTPUTMETADATACOLUMNFACTORY_H
#define QUARN_DSI_DSIOUTPUTMETADATACOLUMNFACTORY_H

#include "DSI/DSIMetadataTableID.h"
#include "DSI/DSIOutputMetadataColumn.h"
#include "DSI/DSIOutputMetadataColumnTag.h"
#include "Support/AutoPtr.h"

#include <vector>

namespace Quarn {
namespace DSI {

class CatalogFunctionHelper;
class DSIMetadataSource;
class IStatement;

typedef std::vector<DSIOutputMetadataColumn*> DSIOutputMetadataColumns;

class DSIOutputMetadataColumnFactory {
public:
    // Appends the catalog result's columns to io_columns, whose owner owns them (also those
    // appended before a failure), then installs the replacement descriptions the source
    // offers, each into the first column with its tag. in_isOLEDB picks the OLE DB layout;
    // in_isODBC3 the ODBC 3 names. An id outside the catalog results throws DSIException
    // ("InvalidMetadataTableID") before anything is built.
    static void PopulateDSIOutputMetadataColumnList(IStatement* in_statement,
                                                    DSIMetadataTableID in_metadataTableID,
                                                    bool in_isOLEDB, bool in_isODBC3,
                                                    DSIOutputMetadataColumns& io_columns,
                                                    const CatalogFunctionHelper& in_helper,
                                                    const DSIMetadataSource* in_source);

    // One column, named for the catalog result, layout and ODBC version. A tag without a
    // column throws DSIException ("InvalidColumnTag").
    static Support::AutoPtr<DSIOutputMetadataColumn>
    CreateDSIMetadataColumn(IStatement* in_statement, DSIMetadataTableID in_metadataTableID,
                            DSIOutputMetadataColumnTag in_outputColumnTag,
                            DSIDerivedMetadataColumnID in_derivedColumnID,
                            const CatalogFunctionHelper& in_helper, bool in_isOLEDB,
                            bool in_isODBC3);

    // The lists one by one.
#define QUARN_DSI_COLUMN_LIST_BUILDER(name)                                                        \
    static void name(IStatement* in_statement, DSIMetadataTableID in_metadataTableID,              \
                     DSIOutputMetadataColumns& io_columns, bool in_isOLEDB, bool in_isODBC3,       \
                     const CatalogFunctionHelper& in_helper)
    QUARN_DSI_COLUMN_LIST_BUILDER(PopulateDSITableMetadataOutputColumnList);
    QUARN_DSI_COLUMN_LIST_BUILDER(PopulateDSICatalogMetadataOutputColumnList);
    QUARN_DSI_COLUMN_LIST_BUILDER(PopulateDSISchemaMetadataOutputColumnList);
    QUARN_DSI_COLUMN_LIST_BUILDER(PopulateDSITableTypeMetadataOutputColumnList);
    QUARN_DSI_COLUMN_LIST_BUILDER(PopulateDSITablePrivilegesMetadataOutputColumnList);
    QUARN_DSI_COLUMN_LIST_BUILDER(PopulateDSIColumnsMetadataOutputColumnList);
    QUARN_DSI_COLUMN_LIST_BUILDER(PopulateDSIColumnPrivilegesMetadataOutputColumnList);
    QUARN_DSI_COLUMN_LIST_BUILDER(PopulateDSIForeignKeysMetadataOutputColumnList);
    QUARN_DSI_COLUMN_LIST_BUILDER(PopulateDSIPrimaryKeysMetadataOutputColumnList);
    QUARN_DSI_COLUMN_LIST_BUILDER(PopulateDSISpecialColumnsMetadataOutputColumnList);
    QUARN_DSI_COLUMN_LIST_BUILDER(PopulateDSIStatisticsMetadataOutputColumnList);
    QUARN_DSI_COLUMN_LIST_BUILDER(PopulateDSIProceduresMetadataOutputColumnList);
    QUARN_DSI_COLUMN_LIST_BUILDER(PopulateDSIProcedureColumnsMetadataOutputColumnList);
    QUARN_DSI_COLUMN_LIST_BUILDER(PopulateDSITypeInfoMetadataOutputColumnList);
    QUARN_DSI_COLUMN_LIST_BUILDER(PopulateDSICatalogSchemaMetadataOutputColumnList);
#undef QUARN_DSI_COLUMN_LIST_BUILDER

    // The JDBC lists have one layout, with ODBC 3 names.
    static void
    PopulateDSIFunctionsJdbc4MetadataOutputColumnList(IStatement* in_statement,
                                                      DSIOutputMetadataColumns& io_columns,
                                                      const CatalogFunctionHelper& in_helper);
    static void
    PopulateDSIFunctionColumnsJdbc4MetadataOutputColumnList(IStatement* in_statement,
                                                            DSIOutputMetadataColumns& io_columns,
                                                            const CatalogFunctionHelper& in_helper);
    static void
    PopulateDSIPseudoColumnsJdbc41MetadataOutputColumnList(IStatement* in_statement,
                                                           DSIOutputMetadataColumns& io_columns,
                                                           const CatalogFunctionHelper& in_helper);

private:
    DSIOutputMetadataColumnFactory() = delete;
};

}
}

#endif
