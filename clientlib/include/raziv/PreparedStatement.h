// A statement prepared on the server, as its prepare listener receives it and as it is passed
// back to run it.
#ifndef RAZIV_PREPAREDSTATEMENT_H
#define RAZIV_PREPAREDSTATEMENT_H

#include <cstddef>

namespace Raziv {

class FieldMetadata;

class PreparedStatement {
 public:
  /// The number of result columns the server described.
  virtual size_t getNumFields() const = 0;
  /// The description of one result column; an index of getNumFields() or more throws
  /// std::out_of_range. Owned by the statement.
  virtual FieldMetadata* getFieldMetadata(size_t in_index) const = 0;
  virtual ~PreparedStatement() {}
};

}  // namespace Raziv

#endif  // RAZIV_PREPAREDSTATEMENT_H
