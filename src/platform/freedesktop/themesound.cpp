#include "platform/freedesktop/themesound.h"

#if defined(CORVEL_HAVE_CANBERRA)
#include <canberra.h>
#endif

ThemeSound::ThemeSound(QByteArray eventId)
    : m_eventId(std::move(eventId))
{
#if defined(CORVEL_HAVE_CANBERRA)
    if (ca_context_create(&m_context) != CA_SUCCESS) {
        m_context = nullptr;
        return;
    }
    ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, "Corvel", CA_PROP_APPLICATION_ID,
        "org.corvel.Corvel", nullptr);
#endif
}

ThemeSound::~ThemeSound()
{
#if defined(CORVEL_HAVE_CANBERRA)
    if (m_context)
        ca_context_destroy(m_context);
#endif
}

void ThemeSound::play()
{
#if defined(CORVEL_HAVE_CANBERRA)
    // The result is not looked at: a missing server or theme is meant to be silent.
    if (m_context)
        ca_context_play(m_context, 0, CA_PROP_EVENT_ID, m_eventId.constData(), nullptr);
#endif
}
