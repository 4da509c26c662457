// The client-API catalog sources through the DSI catalog road: a statement whose data engine
// makes them, over a connection of the DSI test layer, a client adapter connected to the
// in-process test server, and readers of every cell of a catalog result.
#ifndef QUARN_TESTS_DSII_CLIENTMETADATATESTSUPPORT_H
#define QUARN_TESTS_DSII_CLIENTMETADATATESTSUPPORT_H

#include "CatalogOracle.h"
#include "MetadataTestSupport.h"
#include "OrvanTestSupport.h"

#include "API/OrvanClient.h"
#include "DataEngine/Metadata/DRColumnMetadataClientAPI.h"
#include "DataEngine/Metadata/DRTableListSources.h"
#include "DSI/DSIDataEngine.h"
#include "DSI/DSIDriverPropertyKey.h"
#include "DSI/DSIStatement.h"
#include "DSI/IColumn.h"
#include "DSI/IColumns.h"
#include "DSI/IResult.h"
#include "DSII/Settings.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "testserver/TestServer.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ClientMetadataTest {

using namespace Quarn::DSI;
using Quarn::Orvan::DRMetadataContext;
using Quarn::Support::AutoPtr;
using Quarn::Support::Variant;
using Quarn::Support::quarn_wstring;
using MetadataTest::U;

// Makes the client-API source of each catalog function, as the driver's data engine does.
class SourceEngine : public DSIDataEngine {
public:
    // Copies the context, so the engine keeps the values the statement had when the engine was
    // made.
    SourceEngine(IStatement* in_statement, const DRMetadataContext& in_context)
        : DSIDataEngine(in_statement), m_context(in_context)
    {
    }

    using DSIDataEngine::MakeNewMetadataTable;
    // Picks the source by table ID. The two string parameters are left unnamed and unused; the
    // restrictions and the identifier flag go on to the source, which applies them itself.
    AutoPtr<DSIMetadataSource> MakeNewMetadataTable(DSIMetadataTableID in_table,
                                                    DSIMetadataRestrictions& io_restrictions,
                                                    const quarn_wstring&, const quarn_wstring&,
                                                    bool in_isMetadataId) override
    {
        using namespace Quarn::Orvan;
        // Stays null for a table ID without a case below, and the caller then gets an empty
        // AutoPtr.
        DSIMetadataSource* source = nullptr;
        switch (in_table)
        {
            case DSI_TABLES_METADATA:
                source = new DRTableMetadataClientAPI(m_context, io_restrictions, in_isMetadataId);
                break;
            case DSI_CATALOG_ONLY_METADATA:
                source = new DRCatalogOnlyMetadataClientAPI(m_context, io_restrictions,
                                                            in_isMetadataId);
                break;
            case DSI_SCHEMA_ONLY_METADATA:
                source = new DRSchemaOnlyMetadataClientAPI(m_context, io_restrictions,
                                                           in_isMetadataId);
                break;
            case DSI_TABLE_TYPE_ONLY_METADATA:
                source = new DRTableTypeOnlyMetadataClientAPI(m_context, io_restrictions,
                                                              in_isMetadataId);
                break;
            case DSI_COLUMNS_METADATA:
                // The one source that is told the ODBC version, because the DATA_TYPE codes of
                // dates and times depend on it: DATE is 91 in ODBC 3 and 9 in ODBC 2.
                source = new DRColumnMetadataClientAPI(m_context, io_restrictions, in_isMetadataId,
                                                       IsODBCVersion3());
                break;
            default:
                break;
        }
        return AutoPtr<DSIMetadataSource>(source);
    }

private:
    DRMetadataContext m_context;
};

// A statement whose data engine is a SourceEngine, so catalog calls take the usual DSI road to the
// client-API sources.
class SourceStatement : public DSIStatement {
public:
    explicit SourceStatement(IConnection* in_connection) : DSIStatement(in_connection) {}
    AutoPtr<IDataEngine> CreateDataEngine() override
    {
        return AutoPtr<IDataEngine>(new SourceEngine(this, m_context));
    }
    // Filled in by Start, once there is a client to point to; engines made earlier would get the
    // empty context.
    DRMetadataContext m_context{};
};

// Owns the server, the settings, the client and the statement that ties them together. A derived
// fixture calls Start before its first Call.
class ClientSourceFixture : public MetadataTest::CatalogFixture {
protected:
    ClientSourceFixture() : m_statement(&m_connection)
    {
        // The sources apply the arguments; the DSI layer filters nothing.
        m_driver.SetProperty(DSI_DRIVER_LITERAL_RESTRICTIONS_ONLY,
                             Quarn::Support::AttributeData::MakeNewUInt32AttributeData(0));
    }
    ~ClientSourceFixture() override
    {
        // The client goes first, while the server it talks to is still running.
        m_client.reset();
        m_server.stop();
    }

    // The order is fixed: the script is set before the server starts, the port is read from the
    // running server, the client is made from those settings, and the context is taken last, when
    // m_client is no longer null.
    void Start(const std::string& in_dataScript)
    {
        m_server.setDataScript(in_dataScript);
        m_server.start();
        m_settings = OrvanTest::Direct(m_server.port());
        m_client.reset(new Quarn::Orvan::OrvanClient(nullptr, m_settings));
        m_statement.m_context = Context();
    }

    // Holds plain pointers into the fixture: later changes to m_settings are seen through it, but
    // a replaced client needs a new context.
    DRMetadataContext Context() { return {&m_statement, m_client.get(), &m_settings}; }

    // Makes one catalog request from start to finish. The engine is local and is let go on return,
    // while the result passes to the caller.
    AutoPtr<IResult> Call(DSIMetadataTableID in_table, const std::vector<Variant>& in_arguments,
                          bool in_isMetadataId = false)
    {
        AutoPtr<IDataEngine> engine = m_statement.CreateDataEngine();
        AutoPtr<IResult> result = engine->MakeNewMetadataResult(in_table, in_arguments, U("\\"),
                                                                U("\""), in_isMetadataId);
        // Set before the caller's first Move; the rows are read in one direction.
        result->SetCursorType(DSI_FORWARD_ONLY);
        return result;
    }

    std::string Cell(IResult& io_result, std::uint16_t in_column)
    {
        return CatalogTest::Cell(m_connection, io_result, in_column);
    }

    // Reads the remaining rows, with cells in the order of in_columns, which need not be
    // ascending; a NULL cell reads "<NULL>".
    std::vector<std::vector<std::string>> ReadRows(IResult& io_result,
                                                   const std::vector<std::uint16_t>& in_columns)
    {
        return CatalogTest::ReadRows(m_connection, io_result, in_columns);
    }

    // Declared before the client and the statement, so it is destroyed after them.
    Raziv::TestServer::TestServer m_server;
    Quarn::Orvan::Settings m_settings;
    std::unique_ptr<Quarn::Orvan::OrvanClient> m_client;
    SourceStatement m_statement;
};

// An argument: NULL for a null pointer.
inline Variant A(const char* in_text)
{
    // An empty text stays a real, empty argument, different from NULL: as a schema, "" matches no
    // table, while NULL does not restrict.
    return in_text ? Variant(MetadataTest::U(in_text)) : Variant();
}

}

#endif
