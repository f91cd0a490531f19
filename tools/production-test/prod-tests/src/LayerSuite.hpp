#pragma once
// The test groups of the menu on the real board layers.
#include "App.hpp"
#include "ProdBoard.hpp"
#include "test_ps.hpp"

class LayerSuite : public ProdTestSuite {
public:
    explicit LayerSuite(App_Handler_t &app);
    void boardInfo() override;
    bool mpuGroup() override;
    bool ioGroup() override;
    bool frontGroup() override;
    bool assembledGroup() override;
    bool programSerial() override;

private:
    // The tests the MPU-board and assembled groups share.
    bool mainBoardTests(bool assembled);
    bool ioBoardTests(bool assembled);

    App_Handler_t &m_app;
    test_ps_hdlr_t m_powerSupply{};
};
