// Which records one call posted itself to a handle's diagnostics area, which other threads'
// calls share.
#ifndef QUARN_ODBC_POSTWATCH_H
#define QUARN_ODBC_POSTWATCH_H

namespace Quarn {
namespace ODBC {

class DiagManager;

// Notes the errors and warnings that the calling thread posts to one area while the watch
// lives, nested watches included. A call whose result follows from what it posted asks its
// watch, not the area: a refused call of another thread posts to the same area meanwhile.
class PostWatch {
public:
    explicit PostWatch(const DiagManager& in_area);
    ~PostWatch();

    PostWatch(const PostWatch&) = delete;
    PostWatch& operator=(const PostWatch&) = delete;

    bool HasErrorBeenPosted() const { return m_isErrorPosted; }
    bool HasWarningBeenPosted() const { return m_isWarningPosted; }

    // Called by the area for each error or warning it records; cheap when no watch lives.
    static void NoteError(const DiagManager& in_area);
    static void NoteWarning(const DiagManager& in_area);

private:
    // Sets io_flag in every watch of the calling thread on in_area.
    static void Note(const DiagManager& in_area, bool PostWatch::*io_flag);

    const DiagManager& m_area;

    // The thread's watch that was innermost before this one, or null.
    PostWatch* m_outer;

    bool m_isErrorPosted;
    bool m_isWarningPosted;
};

}
}

#endif
