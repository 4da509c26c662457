// The translation unit that anchors librazivodbc.so. The exported ODBC entry points are defined
// in this folder's other files and reach the shared library through the ODBC static library.
